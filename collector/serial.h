// The serial link to the base board: 38400 baud, 8 data bits, no parity, one
// stop bit, raw mode, no flow control, reads that wait for at least one byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "common/erro.h"

namespace estacao {

inline constexpr std::chrono::milliseconds kEsperaConfiguracao{500};

struct PortaSerial {
  int fd = -1;
  std::string caminho;
};

// Opens and configures the device; the port stays open for the life of the process.
Resultado<PortaSerial> abrirPortaSerial(const std::string& caminho);

// Writes all of `bytes` in one go (retrying partial writes).
Resultado<> escreverSerial(const PortaSerial& porta, std::span<const std::uint8_t> bytes);

// Sends the base board its setup command for 8 lanes (3F 23 00 FF 00 08 40),
// logging the attempt and any write error, then waits `espera` either way.
void configurarPlacaBase(const PortaSerial& porta, std::chrono::milliseconds espera = kEsperaConfiguracao);

}  // namespace estacao
