#include "web/servidor.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>

#include <httplib.h>

namespace {

std::string textoErrno(int numero) {
  std::string texto = std::strerror(numero);
  if (!texto.empty()) texto[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(texto[0])));
  return texto;
}

// Only SO_REUSEADDR: with SO_REUSEPORT a second server could bind a port
// already taken instead of failing. TCP_NODELAY (inherited by accepted
// sockets): a reply goes out as header and body writes, and Nagle's
// algorithm would hold the body until the client's delayed ACK (~40 ms).
void opcoesSocket(int sock) {
  int sim = 1, nao = 0;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
  setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &nao, sizeof nao);  // fails harmlessly on IPv4 sockets
}

Requisicao requisicaoDe(const httplib::Request& r) {
  Requisicao req;
  req.metodo = r.method;
  req.alvo = r.target;
  req.caminho = r.path;
  for (const auto& [n, v] : r.headers) req.cabecalhos.emplace(n, v);
  req.corpo = r.body;
  for (const auto& [n, parte] : r.files) req.partes.push_back({parte.name, parte.content, parte.filename, parte.content_type});
  req.enderecoRemoto = r.remote_addr;
  req.portaRemota = r.remote_port;
  return req;
}

void atender(const Roteador& roteador, const httplib::Request& r, httplib::Response& res) {
  Resposta resposta;
  roteador.atender(requisicaoDe(r), resposta);
  res.status = resposta.status == 0 ? -1 : resposta.status;
  for (const auto& [n, v] : resposta.cabecalhos) {
    if (n != "Content-Type") res.set_header(n, v);
  }
  res.set_content(std::move(resposta.corpo), resposta.tipoConteudo());
  if (!resposta.temCabecalho("Content-Type")) res.headers.erase("Content-Type");
}

bool temCorpo(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  if (!req.has_header("Content-Length")) return false;
  return std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > 0;
}

void instalar(const Roteador& roteador, httplib::Server& servidor) {
  // Requests without a body are routed before the server's own dispatch;
  // those with one come back through the method handlers once the body is read.
  servidor.set_pre_routing_handler([&roteador](const httplib::Request& req, httplib::Response& res) {
    if (temCorpo(req)) return httplib::Server::HandlerResponse::Unhandled;
    atender(roteador, req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  const char* todos = "[\\s\\S]*";
  auto h = [&roteador](const httplib::Request& req, httplib::Response& res) { atender(roteador, req, res); };
  servidor.Get(todos, h);
  servidor.Post(todos, h);
  servidor.Put(todos, h);
  servidor.Patch(todos, h);
  servidor.Delete(todos, h);
  servidor.Options(todos, h);
}

}  // namespace

Erro servirHTTP(const Roteador& roteador, const std::string& porta) {
  int numero = 0;
  auto [fim, ec] = std::from_chars(porta.data(), porta.data() + porta.size(), numero);
  if (ec != std::errc() || fim != porta.data() + porta.size() || numero < 0 || numero > 65535) {
    return Erro{"listen tcp: lookup tcp/" + porta + ": unknown port"};
  }

  httplib::Server servidor;
  servidor.new_task_queue = [] { return new httplib::ThreadPool(kThreadsServidor); };
  servidor.set_socket_options(opcoesSocket);
  instalar(roteador, servidor);

  // Both address families where the machine has IPv6, IPv4 alone otherwise.
  errno = 0;
  bool ligado = servidor.bind_to_port("::", numero);
  int erro = errno;
  if (!ligado && erro != EADDRINUSE && erro != EACCES) {
    errno = 0;
    ligado = servidor.bind_to_port("0.0.0.0", numero);
    erro = errno;
  }
  if (!ligado) return Erro{"listen tcp :" + porta + ": bind: " + textoErrno(erro ? erro : EADDRINUSE), erro};
  servidor.listen_after_bind();
  return Erro{"http: o servidor parou de aceitar conexões"};
}
