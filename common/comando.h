// Runs an operating-system command: the program is looked up through PATH
// (so tests can put a recording fake first), started with the given arguments
// without a shell and with no signal blocked (whatever the calling thread
// blocks), and waited for.
#pragma once

#include <string>
#include <vector>

#include "common/erro.h"

namespace estacao {

// Returns the program's exit status (0 = success), or an error when it could
// not be started or ended by a signal.
Resultado<int> executarComando(const std::string& programa, const std::vector<std::string>& argumentos);

}  // namespace estacao
