#include "common/comando.h"

#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

extern char** environ;

namespace estacao {

namespace {

// The first executable `programa` in the directories of `caminhoBusca`;
// empty when there is none.
std::string procurarPrograma(const std::string& programa, std::string_view caminhoBusca) {
  while (!caminhoBusca.empty()) {
    size_t fim = caminhoBusca.find(':');
    std::string_view dir = caminhoBusca.substr(0, fim);
    std::string candidato = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + programa;
    if (::access(candidato.c_str(), X_OK) == 0) return candidato;
    if (fim == std::string_view::npos) break;
    caminhoBusca.remove_prefix(fim + 1);
  }
  return {};
}

}  // namespace

Resultado<int> executarComando(const std::string& programa, const std::vector<std::string>& argumentos,
                               const std::string& caminhoBusca) {
  const bool procurar = !caminhoBusca.empty() && programa.find('/') == std::string::npos;
  const std::string executavel = procurar ? procurarPrograma(programa, caminhoBusca) : programa;
  if (executavel.empty()) return falha("exec: \"" + programa + "\": " + std::strerror(ENOENT), TipoErro::sistema, ENOENT);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // The command starts with no signal blocked, whatever the calling thread
  // blocks (the collector's tasks block SIGTERM and SIGINT).
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  sigset_t nenhum;
  sigemptyset(&nenhum);
  posix_spawnattr_setsigmask(&atributos, &nenhum);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK);
  int r = executavel.find('/') != std::string::npos
              ? posix_spawn(&pid, executavel.c_str(), nullptr, &atributos, argv.data(), environ)
              : posix_spawnp(&pid, executavel.c_str(), nullptr, &atributos, argv.data(), environ);
  posix_spawnattr_destroy(&atributos);
  if (r != 0) return falha("exec: \"" + programa + "\": " + std::strerror(r), TipoErro::sistema, r);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return falha(std::string("wait: ") + std::strerror(errno), TipoErro::sistema, errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return falha("signal: " + std::to_string(WTERMSIG(status)));
}

const ExecutorComandos& executorComandosSistema() {
  static const ExecutorComandosSistema executor;
  return executor;
}

}  // namespace estacao
