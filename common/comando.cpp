#include "common/comando.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

Resultado<int> executarComando(const std::string& programa, const std::vector<std::string>& argumentos) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int r = posix_spawnp(&pid, programa.c_str(), nullptr, nullptr, argv.data(), environ);
  if (r != 0) return falha("exec: \"" + programa + "\": " + std::strerror(r), TipoErro::sistema, r);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return falha(std::string("wait: ") + std::strerror(errno), TipoErro::sistema, errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return falha("signal: " + std::to_string(WTERMSIG(status)));
}
