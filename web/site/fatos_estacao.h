// Facts about the station that a technician checks first: its clock and time
// zone, how long it has been up, the software version, whether the serial
// line is held open, and how many lanes the base board counts. Each fact is
// read from its own source at each call; what cannot be read is absent.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/erro.h"
#include "common/opcoes.h"
#include "common/relogio_monotonico.h"
#include "common/tempo.h"
#include "estacao/faixas.h"

namespace estacao {

// Whether some process of this machine holds the device open; nullopt when
// that cannot be told (no /proc to look in).
using PortaAberta = std::function<std::optional<bool>(const std::string& dispositivo)>;

// The real check: looks for a descriptor open on the device (the same file
// after symbolic links are resolved) among /proc/<pid>/fd of every process it
// may read. The site runs as the collector's user, so it sees the collector's
// descriptors.
std::optional<bool> portaAbertaPorAlgumProcesso(const std::string& dispositivo);

struct FontesFatos {
  std::string portaSerial = "/dev/ttyS1";     // SERIAL_DEVICE, the collector's setting
  std::string tempoLigado = "/proc/uptime";   // seconds since the machine started
  int faixasPlaca = kFaixasPlaca;             // FAIXAS_PLACA: lanes the base board counts
  // TZ as the site's process was started with ("" when unset), for the
  // zone's name (nomeFusoHorario).
  std::string variavelTZ;
  PortaAberta portaAberta = portaAbertaPorAlgumProcesso;
  InstanteMonotonico inicio = relogioMonotonicoSistema().agora();  // the site's start
};

// SERIAL_DEVICE and FAIXAS_PLACA (a whole number from 1 to 255) from the
// site's values (web/opcoes_web.h); `variavelTZ` is main's to fill.
FontesFatos lerFontesFatos(const ValoresOpcoes& valores);

// Seconds since the machine started (first number of the uptime file).
std::optional<double> lerTempoLigado(const std::string& caminho);

// The local time zone's name: `variavelTZ` (TZ's value) when not empty
// (without a leading ':'), otherwise the zone /etc/localtime links to,
// otherwise /etc/timezone; "" when none.
std::string nomeFusoHorario(std::string_view variavelTZ);

// The UTC offset of `t` in local time as "+HH:MM" / "-HH:MM".
std::string deslocamentoUTC(Instante t);

// The software version of this build (the project's, e.g. "1.1.0").
const char* versaoEstacao();

}  // namespace estacao
