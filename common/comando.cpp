#include "common/comando.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace estacao {

Resultado<int> executarComando(const std::string& programa, const std::vector<std::string>& argumentos) {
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
  int r = posix_spawnp(&pid, programa.c_str(), nullptr, &atributos, argv.data(), environ);
  posix_spawnattr_destroy(&atributos);
  if (r != 0) return falha("exec: \"" + programa + "\": " + std::strerror(r), TipoErro::sistema, r);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return falha(std::string("wait: ") + std::strerror(errno), TipoErro::sistema, errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return falha("signal: " + std::to_string(WTERMSIG(status)));
}

}  // namespace estacao
