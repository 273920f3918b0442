#include "tests/apoio/porta.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace {

// True when `porta` (0: any) could be bound on 127.0.0.1 right now; the port
// bound is returned through `porta`.
bool ligar(int& porta) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(porta));
  bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (ok) {
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    porta = ntohs(a.sin_port);
  }
  close(s);
  return ok;
}

}  // namespace

// Ports the kernel hands out for port 0 come from the ephemeral range, the
// same range every outgoing connection of the parallel tests takes its local
// port from: a port found free there is soon taken by some client socket. So
// the port is drawn below that range (20000-32767), where only listeners live.
int portaLivre() {
  static thread_local std::mt19937 sorteio{std::random_device{}()};
  std::uniform_int_distribution<int> faixa(20000, 32767);
  for (int tentativa = 0; tentativa < 64; ++tentativa) {
    int porta = faixa(sorteio);
    if (ligar(porta)) return porta;
  }
  int qualquer = 0;
  ligar(qualquer);
  return qualquer;
}
