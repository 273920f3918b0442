#include "web/servidor.h"

#include "web/url.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "common/configuracao.h"
#include "web/fila_trabalho.h"
#include "web/intervalo_bytes.h"
#include "web/multipart.h"
#include "web/resposta.h"

namespace estacao {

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

// A listening socket on every address of the family at `porta`; -1 and errno on failure.
int escutar(int familia, int porta) {
  int s = socket(familia, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return -1;
  opcoesSocket(s);
  int r;
  if (familia == AF_INET6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(porta));
    a.sin6_addr = in6addr_any;
    r = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    r = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  if (r != 0 || listen(s, SOMAXCONN) != 0) {
    int erro = errno;
    close(s);
    errno = erro;
    return -1;
  }
  return s;
}

std::string textoEndereco(const sockaddr* sa, int& porta) {
  char buf[INET6_ADDRSTRLEN] = "";
  porta = 0;
  if (!sa) return "";
  if (sa->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    porta = ntohs(a->sin_port);
  } else if (sa->sa_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
    porta = ntohs(a->sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
      inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    }
  }
  return buf;
}

// One request's life on its connection.
struct Pedido {
  enum class Fase { cabecalho, corpo, descartando, trabalhando, pronto };
  Fase fase = Fase::cabecalho;
  Requisicao req;
  Resposta res;
  size_t descartado = 0;  // body bytes thrown away after the limit
};

struct Servidor {
  const Roteador& roteador;
  LimitesServidor limites;
  FilaTrabalho fila;
  FilaTrabalho produtores;  // makes produced bodies (see Fluxo)
  std::atomic<unsigned> abertas{0};  // connections open now
};

// Beyond the total a new connection is closed at once: left unaccepted, it
// would wait in the kernel's queue for a place instead of being refused.
MHD_Result aceitar(void* cls, const sockaddr*, socklen_t) {
  auto& s = *static_cast<Servidor*>(cls);
  return s.abertas < s.limites.conexoes ? MHD_YES : MHD_NO;
}

void contarConexao(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode codigo) {
  auto& s = *static_cast<Servidor*>(cls);
  if (codigo == MHD_CONNECTION_NOTIFY_STARTED) ++s.abertas;
  else if (codigo == MHD_CONNECTION_NOTIFY_CLOSED) --s.abertas;
}

MHD_Result guardarCabecalho(void* cls, MHD_ValueKind, const char* nome, const char* valor) {
  static_cast<Requisicao*>(cls)->cabecalhos.emplace(nome, valor ? valor : "");
  return MHD_YES;
}

// A produced body on its way out. The producer may wait on the database for
// as long as the database takes, so it runs on the producing threads, never
// on an event loop: the library's reader only takes bytes already made from
// a small buffer. When the buffer runs dry the reader suspends the connection
// and the producing task resumes it once there is more (or the end, or an
// error). The buffer is refilled up to kCheio when it falls below kRaso, by
// one task at a time, so a stream holds at most the buffer and the
// producer's own batch, whatever the body's length.
struct Fluxo {
  static constexpr size_t kCheio = 256 * 1024;
  static constexpr size_t kRaso = 64 * 1024;

  Fluxo(ProdutorCorpo p, MHD_Connection* c, FilaTrabalho& f) : produtor(std::move(p)), conexao(c), fila(f) {}

  ProdutorCorpo produtor;  // called by the one producing task of the moment, outside `trava`
  MHD_Connection* conexao;
  FilaTrabalho& fila;

  std::mutex trava;         // guards what follows
  std::string pronto;       // bytes made and not yet taken from `lido` on
  size_t lido = 0;
  bool produzindo = false;  // a task is queued or running
  bool acabou = false;      // the producer gave its last byte
  bool falhou = false;      // the producer failed: the body ends cut short
  bool suspensa = false;    // the reader suspended the connection, waiting for bytes
  bool solto = false;       // the library is done with the reply (sent, or the client went away)
};

void produzir(const std::shared_ptr<Fluxo>& f);

// Under f->trava: queues a refill unless one is on its way or there is no more.
void pedirMais(const std::shared_ptr<Fluxo>& f) {
  if (f->produzindo || f->acabou || f->falhou) return;
  f->produzindo = true;
  f->fila.enviar([f] { produzir(f); });
}

// A producing task: fills the buffer up to kCheio, then wakes the connection
// if it sleeps for want of bytes. Nothing is produced for a reply the library
// has let go: a client that went away stops the producer at its next refill.
void produzir(const std::shared_ptr<Fluxo>& f) {
  size_t espaco;
  {
    std::lock_guard t(f->trava);
    if (f->solto) {
      f->produzindo = false;
      return;
    }
    espaco = Fluxo::kCheio - std::min(Fluxo::kCheio, f->pronto.size() - f->lido);
  }
  std::string pedaco(espaco, '\0');
  size_t feito = 0;
  bool acabou = false, falhou = false;
  auto solto = [&] {
    std::lock_guard t(f->trava);
    return f->solto;
  };
  try {
    // Checked between calls: after a long wait on the database the client
    // may be gone, and the rest of the refill would be made for nobody.
    while (feito < espaco && !solto()) {
      Resultado<size_t> n = f->produtor(pedaco.data() + feito, espaco - feito);
      if (!n) {
        falhou = true;
        break;
      }
      if (*n == 0) {
        acabou = true;
        break;
      }
      feito += std::min(*n, espaco - feito);
    }
  } catch (const std::exception&) {
    // A producer that throws cuts its own reply short, not the process.
    falhou = true;
  }
  pedaco.resize(feito);
  bool acordar = false;
  {
    std::lock_guard t(f->trava);
    f->pronto.erase(0, f->lido);
    f->lido = 0;
    f->pronto += pedaco;
    f->acabou = acabou;
    f->falhou = falhou;
    f->produzindo = false;
    acordar = f->suspensa && !f->solto;
    f->suspensa = false;
  }
  // The reader suspended the connection before it let go of the lock, so it
  // is suspended by now, and it stays alive until resumed (the library lets
  // go of a reply only on a running connection). Resumed outside the lock:
  // the reader takes it inside the library, so this thread never calls into
  // the library while holding it.
  if (acordar) MHD_resume_connection(f->conexao);
}

// The library asks for the next piece of a produced body, on the
// connection's event loop: only bytes already made are handed over.
ssize_t lerFluxo(void* cls, uint64_t, char* destino, size_t maximo) {
  const auto& f = *static_cast<std::shared_ptr<Fluxo>*>(cls);
  std::lock_guard t(f->trava);
  size_t disponivel = f->pronto.size() - f->lido;
  if (disponivel > 0) {
    size_t n = std::min(disponivel, maximo);
    std::memcpy(destino, f->pronto.data() + f->lido, n);
    f->lido += n;
    if (disponivel - n < Fluxo::kRaso) pedirMais(f);
    return static_cast<ssize_t>(n);
  }
  if (f->falhou) return MHD_CONTENT_READER_END_WITH_ERROR;
  if (f->acabou) return MHD_CONTENT_READER_END_OF_STREAM;
  // Nothing to send yet: the connection sleeps (no busy loop, no time-out)
  // until the producing task resumes it. Suspended under the lock, so the
  // task can never resume it before it is suspended.
  pedirMais(f);
  f->suspensa = true;
  MHD_suspend_connection(f->conexao);
  return 0;
}

void soltarFluxo(void* cls) {
  auto* f = static_cast<std::shared_ptr<Fluxo>*>(cls);
  {
    std::lock_guard t((*f)->trava);
    (*f)->solto = true;
  }
  delete f;  // a task still running keeps the stream until it ends
}

MHD_Result enviarResposta(Servidor& s, MHD_Connection* conexao, const Requisicao& req, Resposta& res) {
  MHD_Response* r = nullptr;
  if (res.produtor) {
    auto* fluxo = new std::shared_ptr<Fluxo>(std::make_shared<Fluxo>(std::move(res.produtor), conexao, s.produtores));
    res.produtor = nullptr;
    r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 32 * 1024, lerFluxo, fluxo, soltarFluxo);
    if (!r) {
      delete fluxo;
      return MHD_NO;
    }
  } else {
    aplicarIntervaloBytes(req, res);
    r = MHD_create_response_from_buffer(res.corpo.size(), res.corpo.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (!r) return MHD_NO;
  for (const auto& [nome, valor] : res.cabecalhos) MHD_add_response_header(r, nome.c_str(), valor.c_str());
  MHD_Result ok = MHD_queue_response(conexao, static_cast<unsigned>(res.status), r);
  MHD_destroy_response(r);
  return ok;
}

MHD_Result responderErro(Servidor& s, MHD_Connection* conexao, Pedido& p, int status, std::string_view texto) {
  p.res = Resposta{};
  responderErroTexto(p.res, status, texto);
  p.fase = Pedido::Fase::pronto;
  return enviarResposta(s, conexao, p.req, p.res);
}

size_t tamanhoCabeca(const Requisicao& req) {
  size_t n = req.metodo.size() + req.alvo.size() + 12;  // blanks, "HTTP/1.1", CRLF
  for (const auto& [nome, valor] : req.cabecalhos) n += nome.size() + valor.size() + 4;
  return n + 2;
}

// The head is in: fill the request, and answer at once what needs no body.
MHD_Result comecar(Servidor& s, MHD_Connection* conexao, Pedido& p, const char* metodo) {
  Requisicao& req = p.req;
  req.metodo = metodo;
  req.caminho = decodificarURL(std::string_view(req.alvo).substr(0, req.alvo.find('?')), false);
  MHD_get_connection_values(conexao, MHD_HEADER_KIND, guardarCabecalho, &req);
  if (auto* info = MHD_get_connection_info(conexao, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
    req.enderecoRemoto = textoEndereco(info->client_addr, req.portaRemota);
  }
  if (tamanhoCabeca(req) > s.limites.cabecalho) {
    return responderErro(s, conexao, p, 431, "431 Request Header Fields Too Large");
  }
  // A refusal by the route comes first: the same reply as without a body.
  if (s.roteador.antesDoCorpo(req, p.res)) {
    p.fase = Pedido::Fase::pronto;
    return enviarResposta(s, conexao, req, p.res);
  }
  if (req.temCabecalho("Content-Length")) {
    std::string texto = req.cabecalho("Content-Length");
    unsigned long long n = 0;
    auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && n > s.limites.corpo)) {
      return responderErro(s, conexao, p, 413, "413 Request Entity Too Large");
    }
  }
  p.fase = Pedido::Fase::corpo;
  return MHD_YES;
}

MHD_Result atenderConexao(void* cls, MHD_Connection* conexao, const char*, const char* metodo, const char*,
                          const char* dados, size_t* tamanhoDados, void** estado) {
  auto& s = *static_cast<Servidor*>(cls);
  auto* p = static_cast<Pedido*>(*estado);
  if (!p) return MHD_NO;  // the target was never seen: not a request we can answer
  switch (p->fase) {
    case Pedido::Fase::cabecalho:
      return comecar(s, conexao, *p, metodo);
    case Pedido::Fase::corpo:
      if (*tamanhoDados > 0) {
        size_t n = *tamanhoDados;
        *tamanhoDados = 0;
        if (p->req.corpo.size() + n > s.limites.corpo) {
          // Too big for the limit: nothing more is kept. The library cannot
          // answer in the middle of a body, so the 413 goes out once it ends.
          p->req.corpo.clear();
          p->req.corpo.shrink_to_fit();
          p->fase = Pedido::Fase::descartando;
          p->descartado = n;
          return MHD_YES;
        }
        p->req.corpo.append(dados, n);
        return MHD_YES;
      }
      if (ehMultipart(p->req.cabecalho("Content-Type"))) {
        p->req.partes = lerMultipart(p->req.cabecalho("Content-Type"), p->req.corpo);
      }
      p->fase = Pedido::Fase::trabalhando;
      MHD_suspend_connection(conexao);
      s.fila.enviar([&s, p, conexao] {
        try {
          s.roteador.atender(p->req, p->res);
        } catch (const std::exception&) {
          // A handler that throws fails its own request, not the process.
          p->res = Resposta{};
          responderErroTexto(p->res, 500, "500 Internal Server Error");
        }
        p->fase = Pedido::Fase::pronto;
        MHD_resume_connection(conexao);
      });
      return MHD_YES;
    case Pedido::Fase::descartando:
      if (*tamanhoDados > 0) {
        p->descartado += *tamanhoDados;
        *tamanhoDados = 0;
        // A sender that goes on and on is cut off rather than read for ever.
        return p->descartado > 16 * s.limites.corpo ? MHD_NO : MHD_YES;
      }
      return responderErro(s, conexao, *p, 413, "413 Request Entity Too Large");
    case Pedido::Fase::trabalhando:
      return MHD_YES;  // resumed early: the reply is not ready yet
    case Pedido::Fase::pronto:
      return enviarResposta(s, conexao, p->req, p->res);
  }
  return MHD_NO;
}

void* guardarAlvo(void*, const char* uri, MHD_Connection*) {
  auto* p = new Pedido;
  p->req.alvo = uri ? uri : "";
  return p;
}

void terminarPedido(void*, MHD_Connection*, void** estado, MHD_RequestTerminationCode) {
  delete static_cast<Pedido*>(*estado);
  *estado = nullptr;
}

// The target is kept as sent (see guardarAlvo); the server's own decoding of
// the path it hands over is not used.
size_t naoDecodificar(void*, MHD_Connection*, char* texto) { return std::strlen(texto); }

unsigned long long lerPositivo(const char* nome, unsigned long long padrao) {
  std::string texto = lerVariavelOu(nome, "");
  unsigned long long n = 0;
  auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  if (texto.empty() || ec != std::errc() || fim != texto.data() + texto.size() || n == 0) return padrao;
  return n;
}

}  // namespace

LimitesServidor lerLimitesServidor() {
  LimitesServidor l;
  l.cabecalho = lerPositivo("WEB_LIMITE_CABECALHO", l.cabecalho);
  l.corpo = lerPositivo("WEB_LIMITE_CORPO", l.corpo);
  l.ocioso = std::chrono::seconds(lerPositivo("WEB_TEMPO_OCIOSO", static_cast<unsigned long long>(l.ocioso.count())));
  l.conexoesPorEndereco = static_cast<unsigned>(lerPositivo("WEB_CONEXOES_POR_ENDERECO", l.conexoesPorEndereco));
  l.conexoes = static_cast<unsigned>(lerPositivo("WEB_CONEXOES", l.conexoes));
  return l;
}

Erro servirHTTP(const Roteador& roteador, const std::string& porta, const LimitesServidor& limites) {
  int numero = 0;
  auto [fim, ec] = std::from_chars(porta.data(), porta.data() + porta.size(), numero);
  if (ec != std::errc() || fim != porta.data() + porta.size() || numero < 0 || numero > 65535) {
    return Erro{"listen tcp: lookup tcp/" + porta + ": unknown port"};
  }

  // Both address families where the machine has IPv6, IPv4 alone otherwise.
  errno = 0;
  int sock = escutar(AF_INET6, numero);
  int erro = errno;
  if (sock < 0 && erro != EADDRINUSE && erro != EACCES) {
    errno = 0;
    sock = escutar(AF_INET, numero);
    erro = errno;
  }
  if (sock < 0) return Erro{"listen tcp :" + porta + ": bind: " + textoErrno(erro ? erro : EADDRINUSE), TipoErro::sistema, erro};

  Servidor servidor{roteador, limites, FilaTrabalho(limites.trabalhadores), FilaTrabalho(limites.produtores)};
  // The head must fit in a connection's memory with room for the reply's
  // head and the read buffer of the body.
  size_t memoria = std::max<size_t>(limites.cabecalho * 2, 32 * 1024);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, aceitar, &servidor, atenderConexao, &servidor,
      MHD_OPTION_LISTEN_SOCKET, sock,
      MHD_OPTION_THREAD_POOL_SIZE, limites.lacos,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limites.ocioso.count()),
      MHD_OPTION_CONNECTION_LIMIT, limites.conexoes + 1,
      MHD_OPTION_NOTIFY_CONNECTION, contarConexao, &servidor,
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, limites.conexoesPorEndereco,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, memoria,
      MHD_OPTION_URI_LOG_CALLBACK, guardarAlvo, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, terminarPedido, nullptr,
      MHD_OPTION_UNESCAPE_CALLBACK, naoDecodificar, nullptr,
      MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
      MHD_OPTION_END);
  if (!daemon) {
    close(sock);
    return Erro{"http: o servidor não pôde iniciar"};
  }
  // The event loop runs on its own thread from here on; this one only waits.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace estacao
