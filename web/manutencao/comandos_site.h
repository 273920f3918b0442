// The commands whose output the site reads (timedatectl, journalctl), run
// through the context's command runner (ContextoPrograma::comandos) with the
// site's own bounds, so that tests put a fake program first in its path.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "common/comando.h"

namespace estacao {

// At most 4 MiB of output and 5 s a command.
inline constexpr std::size_t kSaidaMaximaComandoSite = 4u << 20;
inline constexpr std::chrono::seconds kLimiteComandoSite{5};

// `comandos.executarSaida` with the site's bounds.
Resultado<SaidaComando> executarComandoSite(const ExecutorComandos& comandos, const std::string& programa,
                                            const std::vector<std::string>& argumentos);

}  // namespace estacao
