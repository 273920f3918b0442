// The collector's serial port, opened on a pseudo-terminal the way the
// board's UART is: whatever reached the line before the port was made raw.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collector/serial.h"

using namespace estacao;

namespace {

// Reads until `n` bytes came or the line stays quiet for a second.
std::vector<unsigned char> lerAte(int fd, size_t n) {
  std::vector<unsigned char> lidos;
  unsigned char buf[64];
  while (lidos.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) break;
    ssize_t r = read(fd, buf, sizeof buf);
    if (r <= 0) break;
    lidos.insert(lidos.end(), buf, buf + r);
  }
  return lidos;
}

}  // namespace

TEST(PortaSerial, BytesChegadosAntesDoModoCruNaoSaoLidos) {
  // A line in the kernel's default (cooked) mode, as a UART is before the
  // collector configures it, with a passage frame of lane 4 already on it:
  // cooked, its 0x04 would be read back as 0x00, a passage of lane 0.
  int mestre = -1, escravo = -1;
  char nome[256] = {};
  ASSERT_EQ(openpty(&mestre, &escravo, nome, nullptr, nullptr), 0);
  const std::vector<unsigned char> antigo{0x3F, 0x00, 0xC3, 0x04, 0x00, 0xD6, 0x02, 0x00, 0xF4, 0x40};
  ASSERT_EQ(write(mestre, antigo.data(), antigo.size()), static_cast<ssize_t>(antigo.size()));
  // Let the line discipline take the bytes in before the port is opened.
  pollfd p{escravo, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);

  auto porta = abrirPortaSerial(nome);
  ASSERT_TRUE(porta) << porta.error().texto;
  // Raw from here on: every byte, 0x04 and 0x0D included, arrives as sent.
  const std::vector<unsigned char> novo{0x3F, 0x00, 0xC4, 0x04, 0x0D, 0x0A, 0x02, 0x7F, 0x03, 0x40};
  ASSERT_EQ(write(mestre, novo.data(), novo.size()), static_cast<ssize_t>(novo.size()));
  EXPECT_EQ(lerAte(porta->fd, novo.size()), novo);

  close(porta->fd);
  close(escravo);
  close(mestre);
}
