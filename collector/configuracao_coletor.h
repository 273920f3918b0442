// The settings of both collector programs, read once in main (after `.env`
// is merged into the environment) and handed down from there.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "collector/saude_faixas.h"
#include "common/banco.h"

namespace estacao {

inline constexpr const char* kPortaSerialPadrao = "/dev/ttyS1";
inline constexpr const char* kRaizGpioPadrao = "/sys/class/gpio";
inline constexpr const char* kSpoolPadrao = "./spool/coletor.spool";

struct ConfiguracaoColetor {
  std::string portaSerial;       // SERIAL_DEVICE; "/dev/ttyS1" when unset or empty
  std::string raizGpio;          // GPIO_ROOT; "/sys/class/gpio" when unset or empty (`collector` only)
  bool depuracaoSerial = false;  // DEBUG_SERIAL is exactly "true" (`collector` only)
  // COLETOR_SPOOL; "./spool/coletor.spool" (relative to the working
  // directory) when unset or empty.
  std::filesystem::path spool;
  ConfiguracaoBanco banco;  // DB_USER, DB_PASS, DB_HOST, DB_PORT, DB_NAME
  // The pool of the shutdown poll, set once the first connection answered.
  LimitesPool limitesPool{10, 5, std::chrono::seconds(180)};
  // The SAUDE_* thresholds of the lane-health evaluator (collector/configuracao_saude.h).
  LimitesSaude saude;
  // COMANDO_DESLIGAR: program and arguments of the power-off command
  // (`collector` only; "sudo shutdown -h now" by default).
  std::vector<std::string> comandoDesligar{"sudo", "shutdown", "-h", "now"};
};

// The settings above from the values of the program's table
// (collector/opcoes_coletor.h); never fails (a bad database setting is
// reported when the pool is prepared).
ConfiguracaoColetor lerConfiguracaoColetor(const ValoresOpcoes& valores);

}  // namespace estacao
