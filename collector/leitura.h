// The read loop of both collector programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "collector/processador.h"
#include "collector/serial.h"

inline constexpr std::chrono::milliseconds kPausaLeitura{5};
inline constexpr std::chrono::milliseconds kPausaErroLeitura{1000};
inline constexpr std::size_t kTamanhoBlocoLeitura = 1024;

struct GanchosLeitura {
  // After a read that delivered bytes, before they are scanned (`collector`:
  // last-data time and serial-fault LED "1").
  std::function<void(Instante)> aoReceberDados;
  // After a read error, before the pause (`collector`: serial-fault LED "0").
  std::function<void()> aoFalharLeitura;
};

// One turn of the loop: reads up to 1024 bytes from the port (waiting for at
// least one), appends them to `pendentes` and scans them. Returns the pause to
// make before the next turn: 5 ms, or 1 s after a read error.
std::chrono::milliseconds lerPorta(const PortaSerial& porta, std::vector<std::uint8_t>& pendentes,
                                   DestinoRegistros& destino, const OpcoesColetor& opcoes,
                                   const GanchosLeitura& ganchos);

// Forever: lerPorta on the same open port, with its pause. Never returns.
[[noreturn]] void executarLeitura(const PortaSerial& porta, DestinoRegistros& destino, const OpcoesColetor& opcoes,
                                  const GanchosLeitura& ganchos);
