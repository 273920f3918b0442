// The commands whose output the site reads (timedatectl, journalctl), run
// through one seam of the site's context so that tests put a fake in place.
#pragma once

#include <string>
#include <vector>

#include "common/comando.h"

namespace estacao {

// The real runner: executarComandoSaida with at most 4 MiB of output and 5 s.
Resultado<SaidaComando> executarComandoSite(const std::string& programa, const std::vector<std::string>& argumentos);

}  // namespace estacao
