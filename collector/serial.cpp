#include "collector/serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/log.h"
#include "protocolo/comando_configuracao.h"

namespace estacao {

namespace {
std::unexpected<Erro> falhaSistema(const std::string& operacao, const std::string& caminho, int numero) {
  return falha(operacao + " " + caminho + ": " + std::strerror(numero), TipoErro::sistema, numero);
}
}  // namespace

Resultado<PortaSerial> abrirPortaSerial(const std::string& caminho) {
  // Non-blocking only while opening, so a line without carrier cannot hold the open.
  int fd = ::open(caminho.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return falhaSistema("open", caminho, errno);
  termios t{};
  if (::tcgetattr(fd, &t) != 0) {
    int e = errno;
    ::close(fd);
    return falhaSistema("open", caminho, e);
  }
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B38400);
  ::cfsetospeed(&t, B38400);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    int e = errno;
    ::close(fd);
    return falhaSistema("open", caminho, e);
  }
  // Bytes the board sent before the port was raw went through the line
  // discipline's cooked rules (0x04 stored as 0x00, 0x0D as 0x0A, 0x7F
  // erasing the byte before it): a frame rebuilt from them would be stored
  // with the wrong values. They are dropped; the scanner finds the next frame.
  ::tcflush(fd, TCIFLUSH);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int e = errno;
    ::close(fd);
    return falhaSistema("open", caminho, e);
  }
  return PortaSerial{fd, caminho};
}

Resultado<> escreverSerial(const PortaSerial& porta, std::span<const std::uint8_t> bytes) {
  std::size_t feito = 0;
  while (feito < bytes.size()) {
    ssize_t n = ::write(porta.fd, bytes.data() + feito, bytes.size() - feito);
    if (n < 0) {
      if (errno == EINTR) continue;
      return falhaSistema("write", porta.caminho, errno);
    }
    feito += static_cast<std::size_t>(n);
  }
  return {};
}

void configurarPlacaBase(const PortaSerial& porta, std::chrono::milliseconds espera) {
  escreverLog("[SERIAL] Enviando comando de Setup para placa base (8 Faixas)...");
  auto r = escreverSerial(porta, kComandoConfiguracao);
  if (!r) logf("[SERIAL] ERRO ao enviar setup: {}\n", r.error().texto);
  std::this_thread::sleep_for(espera);
}

}  // namespace estacao
