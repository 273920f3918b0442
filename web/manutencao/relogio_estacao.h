// Whether the station's clock is kept right: NTP on or off, synchronised or
// not, the time server and the last measured offset, as systemd reports them
// ("timedatectl show" and "timedatectl timesync-status"). Counts are only as
// good as the clock, so the system page shows this beside the station's time.
#pragma once

#include <optional>
#include <string>

#include "common/comando.h"
#include "common/erro.h"
#include "common/json_texto.h"

namespace estacao {

struct SincronizacaoRelogio {
  // "sincronizado", "nao_sincronizado" (NTP on, not yet synchronised),
  // "ntp_desligado" (nothing keeps the clock right) or "desconhecido"
  // (the state could not be read).
  std::string estado = "desconhecido";
  std::optional<bool> ntpAtivo;             // NTP=
  std::optional<bool> sincronizado;         // NTPSynchronized=
  std::optional<std::string> servidor;      // timesync-status "Server:"
  std::optional<double> deslocamentoMs;     // timesync-status "Offset:", in ms
  std::string erro;                         // why the state is unknown or partial
};

// The state from the two commands' outcomes (the second may fail: another
// NTP daemon than systemd-timesyncd, or none).
SincronizacaoRelogio interpretarSincronizacao(const Resultado<SaidaComando>& show,
                                              const Resultado<SaidaComando>& timesync);

// Runs both commands through `comandos` (with the site's bounds) and interprets them.
SincronizacaoRelogio lerSincronizacao(const ExecutorComandos& comandos);

// A duration as timedatectl prints it ("+1.234ms", "-92us", "2s", "1min 3s")
// in milliseconds; nullopt when it is not one.
std::optional<double> lerDuracaoSystemd(std::string texto);

Json paraJson(const SincronizacaoRelogio& s);

}  // namespace estacao
