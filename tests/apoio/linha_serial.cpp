/*
 * The test's end of a pseudo-terminal serial line. The constructor opens and sets up both ends,
 * escrever and recebido move bytes through the master, and naoLidos reads the slave's input queue.
 * desligar sets both descriptors to -1 so the destructor does not close them again.
 */
#include "tests/apoio/linha_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace estacao {

LinhaSerial::LinhaSerial() {
  char nome[256];
  if (openpty(&mestre_, &escravo_, nome, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  caminho_ = nome;
  termios t;
  tcgetattr(escravo_, &t);
  cfmakeraw(&t);
  tcsetattr(escravo_, TCSANOW, &t);
  // A non-blocking master lets recebido stop at the first empty read, and lets escrever poll
  // instead of blocking when the line is full.
  fcntl(mestre_, F_SETFL, fcntl(mestre_, F_GETFL) | O_NONBLOCK);
  fcntl(mestre_, F_SETFD, FD_CLOEXEC);
  fcntl(escravo_, F_SETFD, FD_CLOEXEC);
}

LinhaSerial::~LinhaSerial() {
  if (mestre_ >= 0) close(mestre_);
  if (escravo_ >= 0) close(escravo_);
}

void LinhaSerial::desligar() {
  close(mestre_);
  close(escravo_);
  mestre_ = escravo_ = -1;
}

int LinhaSerial::naoLidos() const {
  tcdrain(mestre_);
  int n = -1;
  return ioctl(escravo_, TIOCINQ, &n) == 0 ? n : -1;
}

void LinhaSerial::escrever(const Bytes& b) {
  size_t feito = 0;
  while (feito < b.size()) {
    ssize_t n = write(mestre_, b.data() + feito, b.size() - feito);
    if (n > 0) {
      feito += static_cast<size_t>(n);
    } else {
      pollfd p{mestre_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
}

LinhaSerial::Bytes LinhaSerial::recebido() {
  Bytes r;
  std::uint8_t buf[256];
  for (ssize_t n; (n = read(mestre_, buf, sizeof buf)) > 0;) r.insert(r.end(), buf, buf + n);
  return r;
}

}  // namespace estacao
