// Runs an operating-system command: the program is looked up through a search
// path (the process's PATH unless the runner names its own, so tests can put a
// recording fake first without touching the environment), started with the
// given arguments without a shell and with no signal blocked (whatever the
// calling thread blocks), and waited for.
#pragma once

#include <string>
#include <vector>

#include "common/erro.h"

namespace estacao {

// Returns the program's exit status (0 = success), or an error when it could
// not be started or ended by a signal. `caminhoBusca`: directories separated
// by ':' to look the program up in; empty: the process's PATH. A program
// name with a '/' is used as given.
[[nodiscard]] Resultado<int> executarComando(const std::string& programa, const std::vector<std::string>& argumentos,
                                             const std::string& caminhoBusca = {});

// The command seam every program's context refers to (common/contexto_programa.h).
class ExecutorComandos {
 public:
  virtual ~ExecutorComandos() = default;
  // As executarComando.
  [[nodiscard]] virtual Resultado<int> executar(const std::string& programa,
                                                const std::vector<std::string>& argumentos) const = 0;
};

// executarComando with a fixed search path (empty: the process's PATH).
class ExecutorComandosSistema : public ExecutorComandos {
 public:
  explicit ExecutorComandosSistema(std::string caminhoBusca = {}) : caminhoBusca_(std::move(caminhoBusca)) {}
  Resultado<int> executar(const std::string& programa, const std::vector<std::string>& argumentos) const override {
    return executarComando(programa, argumentos, caminhoBusca_);
  }

 private:
  std::string caminhoBusca_;
};

// The programs' runner: the process's PATH.
const ExecutorComandos& executorComandosSistema();

}  // namespace estacao
