// Runs an operating-system command: the program is looked up through a search
// path (the process's PATH unless the runner names its own, so tests can put a
// recording fake first without touching the environment), started with the
// given arguments without a shell and with no signal blocked (whatever the
// calling thread blocks), and waited for.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/erro.h"

namespace estacao {

// Returns the program's exit status (0 = success), or an error when it could
// not be started or ended by a signal. `caminhoBusca`: directories separated
// by ':' to look the program up in; empty: the process's PATH. A program
// name with a '/' is used as given.
[[nodiscard]] Resultado<int> executarComando(const std::string& programa, const std::vector<std::string>& argumentos,
                                             const std::string& caminhoBusca = {});

// What a command printed on its standard output, and how it ended.
struct SaidaComando {
  int status = 0;        // exit status (0 = success)
  std::string saida;     // standard output, at most the given bound
  bool cortada = false;  // the output passed the bound: the rest was dropped and the program ended
};

// Runs the program as executarComando does (looked up in `caminhoBusca`), with
// standard input and standard error on /dev/null, and collects its standard
// output up to `maximo` bytes. A program still running after `limite`, or
// printing more than `maximo`, is killed (SIGKILL): the first is an error
// ("tempo esgotado"), the second returns what was read with `cortada` set.
[[nodiscard]] Resultado<SaidaComando> executarComandoSaida(const std::string& programa,
                                                           const std::vector<std::string>& argumentos,
                                                           std::size_t maximo, std::chrono::milliseconds limite,
                                                           const std::string& caminhoBusca = {});

// The command seam every program's context refers to (common/contexto_programa.h):
// commands run for their exit status (the power commands) and commands whose
// output is read (the site's timedatectl and journalctl).
class ExecutorComandos {
 public:
  virtual ~ExecutorComandos() = default;
  // As executarComando.
  [[nodiscard]] virtual Resultado<int> executar(const std::string& programa,
                                                const std::vector<std::string>& argumentos) const = 0;
  // As executarComandoSaida, with the caller's bounds.
  [[nodiscard]] virtual Resultado<SaidaComando> executarSaida(const std::string& programa,
                                                              const std::vector<std::string>& argumentos,
                                                              std::size_t maximo,
                                                              std::chrono::milliseconds limite) const = 0;
};

// executarComando and executarComandoSaida with a fixed search path (empty:
// the process's PATH).
class ExecutorComandosSistema : public ExecutorComandos {
 public:
  explicit ExecutorComandosSistema(std::string caminhoBusca = {}) : caminhoBusca_(std::move(caminhoBusca)) {}
  Resultado<int> executar(const std::string& programa, const std::vector<std::string>& argumentos) const override {
    return executarComando(programa, argumentos, caminhoBusca_);
  }
  Resultado<SaidaComando> executarSaida(const std::string& programa, const std::vector<std::string>& argumentos,
                                        std::size_t maximo, std::chrono::milliseconds limite) const override {
    return executarComandoSaida(programa, argumentos, maximo, limite, caminhoBusca_);
  }

 private:
  std::string caminhoBusca_;
};

// The programs' runner: the process's PATH.
const ExecutorComandos& executorComandosSistema();

}  // namespace estacao
