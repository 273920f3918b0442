#include "web/http/servidor.h"

#include "web/http/url.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <cstring>
#include <exception>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <string_view>
#include <thread>

#include "web/http/canal_eventos.h"
#include "web/http/fila_trabalho.h"
#include "web/http/intervalo_bytes.h"
#include "web/http/multipart.h"
#include "web/http/resposta.h"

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

using Relogio = std::chrono::steady_clock;

// One open connection as the server watches it: which client holds it, and
// how far its current request has come.
struct EstadoConexao {
  enum class Fase { cabeca, corpo, atendendo };
  int fd = -1;
  std::string cliente;         // the key counted per client (chaveCliente)
  Fase fase = Fase::cabeca;
  Relogio::time_point inicio;  // the current request began: the connection opened or the last request ended
  Relogio::time_point corpoAte;  // the body must be in by then
  unsigned concluidos = 0;     // requests ended on it
  bool fechando = false;       // already shut down by the server
};

struct Servidor {
  const Roteador& roteador;
  LimitesServidor limites;
  std::string maquina;       // the machine's host name
  FilaTrabalho fila;         // FilaRota::geral
  FilaTrabalho leves;        // FilaRota::leve
  // The site's own queues, by name (LimitesServidor::filas).
  std::map<std::string, std::unique_ptr<FilaTrabalho>, std::less<>> proprias;
  FilaTrabalho produtores;   // makes produced bodies (see Fluxo)

  // Guards what follows. A connection is in `conexoes` from its start to
  // its close notice, and its socket stays open all that time, so one found
  // here under the lock may be shut down.
  std::mutex trava;
  std::unordered_set<EstadoConexao*> conexoes;
  std::unordered_map<std::string, unsigned> porCliente;

  // Every queue a route names exists (servirHTTP checks before it starts).
  FilaTrabalho& filaDe(FilaRota f) {
    if (f == FilaRota::leve) return leves;
    if (auto it = proprias.find(f.nome); it != proprias.end()) return *it->second;
    return fila;
  }
};

// The key a client is counted under: an IPv4 address (also when it reaches
// the dual-stack listener as "::ffff:a.b.c.d"), or the /64 of an IPv6 one.
std::string chaveCliente(const sockaddr* sa) {
  if (!sa) return "";
  if (sa->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    return std::string(reinterpret_cast<const char*>(&a->sin_addr), 4);
  }
  if (sa->sa_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) return std::string(reinterpret_cast<const char*>(&a->sin6_addr.s6_addr[12]), 4);
    return std::string(reinterpret_cast<const char*>(a->sin6_addr.s6_addr), 8) + "/64";
  }
  return "";
}

// Under s.trava: ends a connection from outside its event loop. The loop sees
// the socket end and closes the connection as if the client had gone.
void encerrar(EstadoConexao& e) {
  if (e.fechando) return;
  e.fechando = true;
  shutdown(e.fd, SHUT_RDWR);
}

// Room for a connection beyond the total while those closed for it go.
constexpr unsigned kFolgaConexoes = 32;

// Under s.trava: the connection to close for a newcomer, if any. Never one
// being answered. First those that never completed a request (a slow head
// holds its place from its first byte), then idle ones; among them, those of
// the client that holds the most places (an attacker's many, not a user's
// one or two), and of those the one that has gone longest without completing
// a request.
EstadoConexao* escolherVitima(Servidor& s) {
  EstadoConexao* vitima = nullptr;
  auto chave = [&](const EstadoConexao* e) {
    auto it = s.porCliente.find(e->cliente);
    unsigned doCliente = it == s.porCliente.end() ? 0 : it->second;
    return std::make_tuple(e->concluidos > 0, -static_cast<long long>(doCliente), e->inicio);
  };
  for (EstadoConexao* e : s.conexoes) {
    if (e->fechando || e->fase == EstadoConexao::Fase::atendendo) continue;
    if (!vitima || chave(e) < chave(vitima)) vitima = e;
  }
  return vitima;
}

// A client over its own limit is refused; beyond the total a newcomer makes
// room by closing another connection (escolherVitima). Refused only when
// none can go.
MHD_Result aceitar(void* cls, const sockaddr* sa, socklen_t) {
  auto& s = *static_cast<Servidor*>(cls);
  std::lock_guard t(s.trava);
  auto it = s.porCliente.find(chaveCliente(sa));
  if (it != s.porCliente.end() && it->second >= s.limites.conexoesPorEndereco) return MHD_NO;
  size_t abertas = 0;
  for (EstadoConexao* e : s.conexoes) abertas += !e->fechando;
  if (abertas < s.limites.conexoes) return MHD_YES;
  // Those closed for earlier newcomers may not be gone yet: a storm of new
  // connections fills the room left for them, and then only a client that
  // holds no place yet gets in.
  bool semLugar = it == s.porCliente.end() || it->second == 0;
  size_t teto = s.limites.conexoes + (semLugar ? 2 : 1) * kFolgaConexoes;
  if (s.conexoes.size() >= teto) return MHD_NO;
  EstadoConexao* vitima = escolherVitima(s);
  if (!vitima) return MHD_NO;
  encerrar(*vitima);
  return MHD_YES;
}

void contarConexao(void* cls, MHD_Connection* conexao, void** contexto, MHD_ConnectionNotificationCode codigo) {
  auto& s = *static_cast<Servidor*>(cls);
  if (codigo == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* e = new EstadoConexao;
    if (auto* info = MHD_get_connection_info(conexao, MHD_CONNECTION_INFO_CONNECTION_FD)) e->fd = info->connect_fd;
    if (auto* info = MHD_get_connection_info(conexao, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
      e->cliente = chaveCliente(info->client_addr);
    }
    e->inicio = Relogio::now();
    *contexto = e;
    std::lock_guard t(s.trava);
    s.conexoes.insert(e);
    ++s.porCliente[e->cliente];
  } else if (codigo == MHD_CONNECTION_NOTIFY_CLOSED) {
    auto* e = static_cast<EstadoConexao*>(*contexto);
    if (!e) return;
    *contexto = nullptr;
    {
      std::lock_guard t(s.trava);
      s.conexoes.erase(e);
      auto it = s.porCliente.find(e->cliente);
      if (it != s.porCliente.end() && --it->second == 0) s.porCliente.erase(it);
    }
    delete e;
  }
}

EstadoConexao* estadoDe(MHD_Connection* conexao) {
  auto* info = MHD_get_connection_info(conexao, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info ? static_cast<EstadoConexao*>(info->socket_context) : nullptr;
}

// Moves the connection's request on (under the lock: the watcher reads it).
void mudarFase(Servidor& s, MHD_Connection* conexao, EstadoConexao::Fase fase, size_t corpo = 0) {
  EstadoConexao* e = estadoDe(conexao);
  if (!e) return;
  auto agora = Relogio::now();
  std::lock_guard t(s.trava);
  e->fase = fase;
  if (fase == EstadoConexao::Fase::cabeca) {  // a request ended (only terminarPedido goes back here)
    ++e->concluidos;
    e->inicio = agora;
  }
  if (fase == EstadoConexao::Fase::corpo) {
    e->corpoAte = agora + s.limites.prazoCabeca +
                  std::chrono::seconds(corpo / std::max<size_t>(s.limites.taxaCorpo, 1));
  }
}

// Closes the connections whose head or body is late, however steadily it
// trickles in (the idle time-out alone lets a byte every few seconds hold a
// place for ever).
void vigiar(Servidor& s) {
  auto agora = Relogio::now();
  std::lock_guard t(s.trava);
  for (EstadoConexao* e : s.conexoes) {
    bool atrasada = (e->fase == EstadoConexao::Fase::cabeca && agora - e->inicio > s.limites.prazoCabeca) ||
                    (e->fase == EstadoConexao::Fase::corpo && agora > e->corpoAte);
    if (atrasada) encerrar(*e);
  }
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
  static constexpr size_t kCheio = 64 * 1024;
  static constexpr size_t kRaso = 16 * 1024;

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

// A channel's reply: the library takes only bytes already written; with none
// waiting, the connection sleeps until the next write resumes it.
ssize_t lerCanal(void* cls, uint64_t, char* destino, size_t maximo) {
  auto& par = *static_cast<std::pair<std::shared_ptr<CanalEventos>, MHD_Connection*>*>(cls);
  MHD_Connection* conexao = par.second;
  CanalEventos::Leitura l = par.first->ler(destino, maximo, [conexao] { MHD_suspend_connection(conexao); });
  switch (l.estado) {
    case CanalEventos::Estado::dados: return static_cast<ssize_t>(l.bytes);
    case CanalEventos::Estado::vazio: return 0;
    case CanalEventos::Estado::fim: return MHD_CONTENT_READER_END_OF_STREAM;
    case CanalEventos::Estado::erro: break;
  }
  return MHD_CONTENT_READER_END_WITH_ERROR;
}

void soltarCanal(void* cls) {
  auto* par = static_cast<std::pair<std::shared_ptr<CanalEventos>, MHD_Connection*>*>(cls);
  par->first->soltar();
  delete par;
}

MHD_Result enviarResposta(Servidor& s, MHD_Connection* conexao, const Requisicao& req, Resposta& res) {
  MHD_Response* r = nullptr;
  if (res.canal) {
    int fd = -1;
    if (auto* info = MHD_get_connection_info(conexao, MHD_CONNECTION_INFO_CONNECTION_FD)) fd = info->connect_fd;
    // Resumed from the writer's thread, as the producing tasks do; cut by
    // shutting the socket down, which the loop sees as the client leaving.
    res.canal->ligar([conexao] { MHD_resume_connection(conexao); },
                     [fd] {
                       if (fd >= 0) shutdown(fd, SHUT_RDWR);
                     });
    auto* par = new std::pair<std::shared_ptr<CanalEventos>, MHD_Connection*>(std::move(res.canal), conexao);
    res.canal = nullptr;
    r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 16 * 1024, lerCanal, par, soltarCanal);
    if (!r) {
      par->first->soltar();
      delete par;
      return MHD_NO;
    }
  } else if (res.produtor) {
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
  // Refused before its body: the connection ends with the reply, so what is
  // left of the body is never taken for a request.
  p.res.definirCabecalho("Connection", "close");
  p.fase = Pedido::Fase::pronto;
  return enviarResposta(s, conexao, p.req, p.res);
}

size_t tamanhoCabeca(const Requisicao& req) {
  size_t n = req.metodo.size() + req.alvo.size() + 12;  // blanks, "HTTP/1.1", CRLF
  for (const auto& [nome, valor] : req.cabecalhos) n += nome.size() + valor.size() + 4;
  return n + 2;
}

// The value of a Content-Length header; nullopt when it is not a number.
std::optional<unsigned long long> comprimentoDeclarado(const std::string& texto) {
  unsigned long long n = 0;
  auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), n);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<unsigned long long>::max();
  if (ec != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return n;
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
  // A body framed two ways (or with two lengths) could be read one way here
  // and another by a proxy in front: refused, never guessed.
  size_t comprimentos = req.contarCabecalhos("Content-Length");
  bool blocos = req.temCabecalho("Transfer-Encoding");
  std::optional<unsigned long long> declarado;
  for (size_t i = 0; i < comprimentos; ++i) {
    auto n = comprimentoDeclarado(req.cabecalho("Content-Length", i));
    if (!n || (declarado && *declarado != *n)) return responderErro(s, conexao, p, 400, "400 Bad Request");
    declarado = n;
  }
  if (blocos && comprimentos > 0) return responderErro(s, conexao, p, 400, "400 Bad Request");
  // A name that is not the station's: a page of another site reaching this
  // one through a name of its own (DNS rebinding).
  if (!hostAceito(req.cabecalho("Host"), s.limites.nomes, s.maquina)) {
    return responderErro(s, conexao, p, 421, "421 Misdirected Request");
  }
  // A refusal by the route comes first: the same reply as without a body.
  if (s.roteador.antesDoCorpo(req, p.res)) {
    p.fase = Pedido::Fase::pronto;
    return enviarResposta(s, conexao, req, p.res);
  }
  bool comCorpo = blocos || (declarado && *declarado > 0);
  // Routes that read no body refuse one unread, and the connection closes:
  // a slow body there would only hold a place.
  if (comCorpo && !s.roteador.aceitaCorpo(req)) {
    return responderErro(s, conexao, p, 413, "413 Request Entity Too Large");
  }
  if (declarado && *declarado > s.limites.corpo) {
    return responderErro(s, conexao, p, 413, "413 Request Entity Too Large");
  }
  mudarFase(s, conexao, EstadoConexao::Fase::corpo, blocos ? s.limites.corpo : static_cast<size_t>(declarado.value_or(0)));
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
      mudarFase(s, conexao, EstadoConexao::Fase::atendendo);
      MHD_suspend_connection(conexao);
      s.filaDe(s.roteador.fila(p->req)).enviar([&s, p, conexao] {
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

void terminarPedido(void* cls, MHD_Connection* conexao, void** estado, MHD_RequestTerminationCode) {
  delete static_cast<Pedido*>(*estado);
  *estado = nullptr;
  // The next request's head is timed from here.
  mudarFase(*static_cast<Servidor*>(cls), conexao, EstadoConexao::Fase::cabeca);
}

// The target is kept as sent (see guardarAlvo); the server's own decoding of
// the path it hands over is not used.
size_t naoDecodificar(void*, MHD_Connection*, char* texto) { return std::strlen(texto); }

}  // namespace

LimitesServidor lerLimitesServidor(const ValoresOpcoes& v) {
  LimitesServidor l;
  l.cabecalho = static_cast<size_t>(v.inteiro("WEB_LIMITE_CABECALHO"));
  l.corpo = static_cast<size_t>(v.inteiro("WEB_LIMITE_CORPO"));
  l.ocioso = std::chrono::seconds(v.inteiro("WEB_TEMPO_OCIOSO"));
  l.prazoCabeca = std::chrono::seconds(v.inteiro("WEB_PRAZO_CABECALHO"));
  std::string nomes = v.texto("WEB_NOMES");
  for (char& c : nomes) if (c == ',' || c == '\t') c = ' ';
  for (size_t i = 0; i < nomes.size();) {
    size_t fim = nomes.find(' ', i);
    if (fim == std::string::npos) fim = nomes.size();
    if (fim > i) l.nomes.push_back(nomes.substr(i, fim - i));
    i = fim + 1;
  }
  l.conexoesPorEndereco = static_cast<unsigned>(v.inteiro("WEB_CONEXOES_POR_ENDERECO"));
  l.conexoes = static_cast<unsigned>(v.inteiro("WEB_CONEXOES"));
  return l;
}

Erro servirHTTP(const Roteador& roteador, const std::string& porta, const LimitesServidor& limites) {
  for (FilaRota f : roteador.filas()) {
    bool declarada = f == FilaRota::geral || f == FilaRota::leve ||
                     std::any_of(limites.filas.begin(), limites.filas.end(), [&](const auto& d) { return d.nome == f.nome; });
    if (!declarada) return Erro{"fila de rota não declarada: " + std::string(f.nome)};
  }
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

  char maquina[256] = "";
  if (gethostname(maquina, sizeof maquina - 1) != 0) maquina[0] = '\0';
  Servidor servidor{roteador,
                    limites,
                    maquina,
                    FilaTrabalho(limites.trabalhadores),
                    FilaTrabalho(limites.trabalhadoresLeves),
                    {},
                    FilaTrabalho(limites.produtores),
                    {},
                    {},
                    {}};
  for (const auto& d : limites.filas) servidor.proprias.emplace(d.nome, std::make_unique<FilaTrabalho>(d.trabalhadores));
  // The head must fit in a connection's memory with room for the reply's
  // head and the read buffer of the body.
  size_t memoria = std::max<size_t>(limites.cabecalho * 2, 32 * 1024);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, aceitar, &servidor, atenderConexao, &servidor,
      MHD_OPTION_LISTEN_SOCKET, sock,
      MHD_OPTION_THREAD_POOL_SIZE, limites.lacos,
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(limites.ocioso.count()),
      // The limits are kept by `aceitar` (per client, /64 for IPv6; room made
      // beyond the total); the library's own, split among the loops, only
      // backs them.
      MHD_OPTION_CONNECTION_LIMIT, (limites.conexoes + 2 * kFolgaConexoes + 1) * std::max(limites.lacos, 1u),
      MHD_OPTION_NOTIFY_CONNECTION, contarConexao, &servidor,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, memoria,
      MHD_OPTION_URI_LOG_CALLBACK, guardarAlvo, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, terminarPedido, &servidor,
      MHD_OPTION_UNESCAPE_CALLBACK, naoDecodificar, nullptr,
      MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1,
      MHD_OPTION_END);
  if (!daemon) {
    close(sock);
    return Erro{"http: o servidor não pôde iniciar"};
  }
  // The event loops run on their own threads from here on; this one only
  // watches for late heads and bodies.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    vigiar(servidor);
  }
}

}  // namespace estacao

namespace estacao {

bool hostAceito(std::string_view host, const std::vector<std::string>& nomes, std::string_view maquina) {
  if (host.empty()) return true;
  std::string nome;
  if (host.front() == '[') {  // an IPv6 literal, with or without a port
    size_t fim = host.find(']');
    if (fim == std::string_view::npos) return false;
    std::string literal(host.substr(1, fim - 1));
    std::string_view resto = host.substr(fim + 1);
    if (!resto.empty() && resto.front() != ':') return false;
    in6_addr a;
    return inet_pton(AF_INET6, literal.c_str(), &a) == 1;
  }
  nome = std::string(host.substr(0, host.rfind(':')));
  if (host.find(':') == std::string_view::npos) nome = std::string(host);
  for (char& c : nome) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!nome.empty() && nome.back() == '.') nome.pop_back();  // "localhost." is "localhost"
  in_addr a4;
  if (inet_pton(AF_INET, nome.c_str(), &a4) == 1) return true;
  auto igual = [&](std::string_view outro) {
    if (outro.size() != nome.size()) return false;
    for (size_t i = 0; i < outro.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(outro[i])) != nome[i]) return false;
    }
    return true;
  };
  if (nome == "localhost" || (!maquina.empty() && igual(maquina))) return true;
  for (const auto& n : nomes) {
    if (igual(n)) return true;
  }
  return false;
}

}  // namespace estacao
