/*
 * One relay thread runs laco, which polls a wake pipe, the listener and, unless silent, both
 * sockets of each pair. calar, repassar and the destructor write a byte to the pipe so the thread
 * sees calado_ or fim_ change without waiting for traffic. doCliente forwards whole client packets
 * and applies cortar_, while doServidor forwards server bytes unchanged.
 */
#include "tests/apoio/proxy_tcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <stdexcept>

namespace estacao {

namespace {
constexpr unsigned char kExecutarComando = 0x17;  // COM_STMT_EXECUTE

int conectarLocal(int porta) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(porta));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool escreverTudo(int fd, const unsigned char* dados, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a peer that has gone into a false return instead of a SIGPIPE that would
    // kill the test process.
    ssize_t w = ::send(fd, dados, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    dados += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void fechar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
}  // namespace

ProxyTcp::ProxyTcp(int portaDestino) : portaDestino_(portaDestino) {
  escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int sim = 1;
  ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof a;
  if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escuta_, 64) != 0 ||
      ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &tamanho) != 0 || ::pipe2(acordar_, O_CLOEXEC) != 0) {
    throw std::runtime_error("proxy: cannot listen on loopback");
  }
  porta_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { laco(); });
}

ProxyTcp::~ProxyTcp() {
  fim_ = true;
  char c = 0;
  (void)!::write(acordar_[1], &c, 1);
  thread_.join();
  for (auto& p : pares_) {
    fechar(p.cliente);
    fechar(p.servidor);
  }
  fechar(escuta_);
  fechar(acordar_[0]);
  fechar(acordar_[1]);
}

void ProxyTcp::calar() {
  calado_ = true;
  char c = 0;
  (void)!::write(acordar_[1], &c, 1);
}

void ProxyTcp::repassar() {
  calado_ = false;
  char c = 0;
  (void)!::write(acordar_[1], &c, 1);
}

void ProxyTcp::cortarAposExecutar() { cortar_ = true; }

void ProxyTcp::aceitar() {
  int c = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  Par p;
  p.cliente = c;
  // While silent no server connection is made, so the client never gets the greeting; such a pair
  // keeps servidor at -1 and is never polled, even after repassar.
  if (!calado_) {
    p.servidor = conectarLocal(portaDestino_);
    if (p.servidor < 0) {
      ::close(c);
      return;
    }
  }
  pares_.push_back(std::move(p));
}

// Relays whole client packets (3-byte length, sequence number, payload), so a
// statement execution can be told apart: a command packet has sequence 0 and
// its command byte first.
bool ProxyTcp::doCliente(Par& p) {
  unsigned char buf[65536];
  ssize_t n = ::recv(p.cliente, buf, sizeof buf, 0);
  if (n <= 0) return false;
  p.doCliente.insert(p.doCliente.end(), buf, buf + n);
  for (;;) {
    if (p.doCliente.size() < 4) return true;
    // Little-endian 24-bit payload length: bytes 05 00 00, then sequence 00 and command 0x17, mean
    // a 5-byte execute packet of 9 bytes in all.
    size_t tamanho = p.doCliente[0] | (p.doCliente[1] << 8) | (p.doCliente[2] << 16);
    if (p.doCliente.size() < 4 + tamanho) return true;
    bool execucao = p.doCliente[3] == 0 && tamanho > 0 && p.doCliente[4] == kExecutarComando;
    if (!escreverTudo(p.servidor, p.doCliente.data(), 4 + tamanho)) return false;
    p.doCliente.erase(p.doCliente.begin(), p.doCliente.begin() + static_cast<long>(4 + tamanho));
    // exchange(false) cuts only one execution, on any pair, per cortarAposExecutar call; returning
    // false makes laco close both sides.
    if (execucao && cortar_.exchange(false)) {
      ++cortes_;
      return false;
    }
  }
}

bool ProxyTcp::doServidor(Par& p) {
  unsigned char buf[65536];
  ssize_t n = ::recv(p.servidor, buf, sizeof buf, 0);
  if (n <= 0) return false;
  return escreverTudo(p.cliente, buf, static_cast<size_t>(n));
}

void ProxyTcp::laco() {
  while (!fim_) {
    std::vector<pollfd> fds{{acordar_[0], POLLIN, 0}, {escuta_, POLLIN, 0}};
    // A single snapshot per round keeps the fds built here and the check below in agreement.
    bool calado = calado_;
    if (!calado) {
      for (const auto& p : pares_) {
        if (p.servidor < 0) continue;
        fds.push_back({p.cliente, POLLIN, 0});
        fds.push_back({p.servidor, POLLIN, 0});
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) {
      char lixo[64];
      (void)!::read(acordar_[0], lixo, sizeof lixo);
    }
    if (fds[1].revents & POLLIN) aceitar();
    if (calado) continue;
    // fds[2 + 2i] and fds[3 + 2i] belong to the i-th pair with a server.
    size_t k = 2;
    for (auto& p : pares_) {
      // Serverless pairs have no fds entries, so they are skipped without advancing k; the size
      // check covers a pair that aceitar added during this round.
      if (p.servidor < 0 || k + 1 >= fds.size()) continue;
      bool vivo = true;
      if (fds[k].revents) vivo = doCliente(p);
      if (vivo && fds[k + 1].revents) vivo = doServidor(p);
      if (!vivo) {
        fechar(p.cliente);
        fechar(p.servidor);
      }
      k += 2;
    }
    // Closed pairs are removed only after the walk, so k stays aligned with fds while iterating.
    std::erase_if(pares_, [](const Par& p) { return p.cliente < 0; });
  }
}

}  // namespace estacao
