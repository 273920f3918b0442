// Runs an operating-system command: the program is looked up through PATH
// (so tests can put a recording fake first), started with the given arguments
// without a shell and with no signal blocked (whatever the calling thread
// blocks), and waited for.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "common/erro.h"

namespace estacao {

// Returns the program's exit status (0 = success), or an error when it could
// not be started or ended by a signal.
Resultado<int> executarComando(const std::string& programa, const std::vector<std::string>& argumentos);

// What a command printed on its standard output, and how it ended.
struct SaidaComando {
  int status = 0;        // exit status (0 = success)
  std::string saida;     // standard output, at most the given bound
  bool cortada = false;  // the output passed the bound: the rest was dropped and the program ended
};

// Runs the program as executarComando does, with standard input and standard
// error on /dev/null, and collects its standard output up to `maximo` bytes.
// A program still running after `limite`, or printing more than `maximo`,
// is killed (SIGKILL): the first is an error ("tempo esgotado"), the second
// returns what was read with `cortada` set.
Resultado<SaidaComando> executarComandoSaida(const std::string& programa, const std::vector<std::string>& argumentos,
                                             std::size_t maximo, std::chrono::milliseconds limite);

// The seam through which a program runs a command and reads what it printed
// (the real one: executarComandoSaida with its bounds fixed by the caller's
// wrapper); tests put a fake in its place.
using ExecutorSaida = std::function<Resultado<SaidaComando>(const std::string& programa,
                                                            const std::vector<std::string>& argumentos)>;

}  // namespace estacao
