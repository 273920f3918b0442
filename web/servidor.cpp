#include "web/servidor.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>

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
  roteador.instalar(servidor);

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
