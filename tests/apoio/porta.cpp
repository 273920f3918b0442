#include "tests/apoio/porta.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>

namespace estacao {

namespace {

// A socket bound to `porta` (0: any) on 127.0.0.1, not listening; -1 when the
// port is taken. The port bound is returned through `porta`.
int socketLigado(int& porta) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(porta));
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  porta = ntohs(a.sin_port);
  return s;
}

// True when `porta` (0: any) could be bound on 127.0.0.1 right now; the port
// bound is returned through `porta`.
bool ligar(int& porta) {
  int s = socketLigado(porta);
  if (s < 0) return false;
  close(s);
  return true;
}

// The port's reservation lock, taken without waiting; -1 when another holds it.
int travar(int porta) {
  std::string caminho = "/tmp/estacao-porta-" + std::to_string(porta) + ".lock";
  int fd = open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Ports the kernel hands out for port 0 come from the ephemeral range, the
// same range every outgoing connection of the parallel tests takes its local
// port from: a port found free there is soon taken by some client socket. So
// ports are drawn below that range (20000-32767), where only listeners live.
int sortear() {
  static thread_local std::mt19937 sorteio{std::random_device{}()};
  return std::uniform_int_distribution<int>(20000, 32767)(sorteio);
}

}  // namespace

int portaLivre() {
  for (int tentativa = 0; tentativa < 64; ++tentativa) {
    int porta = sortear();
    int trava = travar(porta);
    if (trava < 0) continue;  // reserved by a test
    bool livre = ligar(porta);
    close(trava);
    if (livre) return porta;
  }
  int qualquer = 0;
  ligar(qualquer);
  return qualquer;
}

int conectarLocal(int porta, int bufferRecepcao) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (bufferRecepcao > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &bufferRecepcao, sizeof bufferRecepcao);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(porta));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int portaFechada() {
  for (int tentativa = 0; tentativa < 64; ++tentativa) {
    int porta = sortear();
    if (socketLigado(porta) >= 0) return porta;  // the socket stays open
  }
  return portaLivre();
}

ReservaPorta::ReservaPorta() {
  for (int tentativa = 0; tentativa < 256; ++tentativa) {
    int porta = sortear();
    int trava = travar(porta);
    if (trava < 0) continue;
    if (ligar(porta)) {
      porta_ = porta;
      trava_ = trava;
      return;
    }
    close(trava);
  }
}

ReservaPorta::~ReservaPorta() {
  if (trava_ >= 0) close(trava_);
}

}  // namespace estacao
