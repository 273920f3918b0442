// The read loop of both collector programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "collector/processador.h"
#include "collector/serial.h"

namespace estacao {

inline constexpr std::chrono::milliseconds kPausaLeitura{5};
inline constexpr std::chrono::milliseconds kPausaErroLeitura{1000};
inline constexpr std::chrono::milliseconds kIntervaloReabertura{1000};
inline constexpr std::size_t kTamanhoBlocoLeitura = 1024;
// At a stop, how long the line must stay quiet to count as emptied.
inline constexpr std::chrono::milliseconds kEsperaDreno{50};

struct GanchosLeitura {
  // After a read that delivered bytes, before they are scanned (`collector`:
  // last-data time and serial-fault LED "1").
  std::function<void()> aoReceberDados;
  // After a read error, at a hang-up and after every failed attempt to open
  // the line again (`collector`: serial-fault LED "0").
  std::function<void()> aoFalharLeitura;
};

struct TurnoLeitura {
  std::chrono::milliseconds pausa{};  // to make before the next turn
  // The line hung up (end of file, EIO or ENXIO): why, else empty.
  std::string desligada;
};

// One turn of the loop: reads up to 1024 bytes from the port (waiting for at
// least one), appends them to `pendentes` and scans them with the receipt
// time the destination gives. The pause is 5 ms, or 1 s after a read error;
// a hang-up runs the failure hook and is reported instead. Once the
// destination says a stop is under way, the turn waits at most 50 ms for
// bytes and, finding none, tells the destination the line is empty.
TurnoLeitura lerPorta(const PortaSerial& porta, std::vector<std::uint8_t>& pendentes, DestinoRegistros& destino,
                      const OpcoesColetor& opcoes, const GanchosLeitura& ganchos);

// Forever: lerPorta with its pause. At a hang-up logs
// "[SERIAL] Linha serial <path> desconectada (<reason>). Tentando reabrir a cada 1 s...",
// closes the port and opens it again every `intervaloReabertura` until it
// opens, then logs "[SERIAL] Linha serial <path> restabelecida." and reads on.
[[noreturn]] void executarLeitura(PortaSerial porta, DestinoRegistros& destino, const OpcoesColetor& opcoes,
                                  const GanchosLeitura& ganchos,
                                  std::chrono::milliseconds intervaloReabertura = kIntervaloReabertura);

}  // namespace estacao
