/*
 * Starts external programs with posix_spawn and waits for them, either only for their exit status
 * or while reading their standard output through a pipe under a byte bound and a deadline.
 * iniciarPrograma resolves the executable (procurarPrograma walks an explicit search path,
 * otherwise posix_spawnp uses the process's PATH) and spawns it with an empty signal mask, and
 * esperarFilho reaps it. executarComando and executarComandoSaida turn the raw wait status into an
 * exit code or an error. executorComandosSistema hands out one shared runner on the process's
 * PATH.
 */
#include "common/comando.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

// The spawn calls pass environ, so the child inherits the process's current environment.
extern char** environ;

namespace estacao {

namespace {

// The first executable `programa` in the directories of `caminhoBusca`;
// empty when there is none.
std::string procurarPrograma(const std::string& programa, std::string_view caminhoBusca) {
  // Each ':'-separated entry is tried in order, and an empty entry means the current directory:
  // "/usr/bin::/bin" tries "/usr/bin/prog", then "./prog", then "/bin/prog". The last entry has no
  // ':' after it, hence the break on npos.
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

// Waits for `pid` (retrying on EINTR) and returns its raw status, or -1.
int esperarFilho(pid_t pid) {
  int status = 0;
  // waitpid can be interrupted by a signal before the child ends, so EINTR loops back; any other
  // failure returns -1 and leaves errno for the caller's message.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Starts `programa` (looked up in `caminhoBusca`, or the process's PATH when
// empty) with `argumentos`, no shell, no signal blocked and the file actions
// `acoes` (none: null). Returns the child's pid.
Resultado<pid_t> iniciarPrograma(const std::string& programa, const std::vector<std::string>& argumentos,
                                 const std::string& caminhoBusca, const posix_spawn_file_actions_t* acoes) {
  // The explicit search runs only for a bare name; a name with '/' or an empty caminhoBusca passes
  // through unchanged. A found candidate always contains '/', so it goes to posix_spawn below
  // rather than posix_spawnp.
  const bool procurar = !caminhoBusca.empty() && programa.find('/') == std::string::npos;
  const std::string executavel = procurar ? procurarPrograma(programa, caminhoBusca) : programa;
  if (executavel.empty()) return falha("exec: \"" + programa + "\": " + std::strerror(ENOENT), TipoErro::sistema, ENOENT);
  std::vector<char*> argv;
  // argv[0] is the name as the caller gave it, not the resolved path; the const_casts only satisfy
  // the spawn signature.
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
  // A path containing '/' is executed as is, while a bare name is left to posix_spawnp, which
  // searches the process's PATH.
  int r = executavel.find('/') != std::string::npos
              ? posix_spawn(&pid, executavel.c_str(), acoes, &atributos, argv.data(), environ)
              : posix_spawnp(&pid, executavel.c_str(), acoes, &atributos, argv.data(), environ);
  posix_spawnattr_destroy(&atributos);
  // posix_spawn reports failure through its return value, not errno, so r is the error code.
  if (r != 0) return falha("exec: \"" + programa + "\": " + std::strerror(r), TipoErro::sistema, r);
  return pid;
}

}  // namespace

Resultado<int> executarComando(const std::string& programa, const std::vector<std::string>& argumentos,
                               const std::string& caminhoBusca) {
  auto pid = iniciarPrograma(programa, argumentos, caminhoBusca, nullptr);
  if (!pid) return std::unexpected(pid.error());
  int status = esperarFilho(*pid);
  if (status < 0) return falha(std::string("wait: ") + std::strerror(errno), TipoErro::sistema, errno);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return falha("signal: " + std::to_string(WTERMSIG(status)));
}

Resultado<SaidaComando> executarComandoSaida(const std::string& programa, const std::vector<std::string>& argumentos,
                                             std::size_t maximo, std::chrono::milliseconds limite,
                                             const std::string& caminhoBusca) {
  int tubo[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except where dup2 places the write end on fd
  // 1, which does not carry the flag.
  if (::pipe2(tubo, O_CLOEXEC) != 0) return falha(std::string("pipe: ") + std::strerror(errno), TipoErro::sistema, errno);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
  posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  auto iniciado = iniciarPrograma(programa, argumentos, caminhoBusca, &acoes);
  posix_spawn_file_actions_destroy(&acoes);
  ::close(tubo[1]);
  // The parent's copy of the write end is closed above, so read returns 0 once the child exits and
  // the loop ends. The start-failure path also closes the read end.
  if (!iniciado) {
    ::close(tubo[0]);
    return std::unexpected(iniciado.error());
  }
  const pid_t pid = *iniciado;

  SaidaComando saida;
  bool esgotado = false;
  auto prazo = std::chrono::steady_clock::now() + limite;
  char buf[16384];
  for (;;) {
    // The remaining time is recomputed on each pass, so EINTR retries and partial reads all count
    // against one deadline set `limite` after the start.
    auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - std::chrono::steady_clock::now());
    if (resta.count() <= 0) {
      esgotado = true;
      break;
    }
    pollfd p{tubo[0], POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(resta.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // poll returning 0 means the deadline passed with no data, which is a time-out; other poll
      // failures end the loop without marking it.
      esgotado = n == 0;
      break;
    }
    ssize_t lidos = ::read(tubo[0], buf, sizeof buf);
    if (lidos < 0 && errno == EINTR) continue;
    if (lidos <= 0) break;  // end of output
    // cabe is what still fits under maximo. Example: with maximo 10, a 10-byte read fills it
    // exactly without cutting; only a later read with more bytes, or a first read of 12, sets
    // cortada and keeps just the first 10.
    std::size_t cabe = maximo - saida.saida.size();
    saida.saida.append(buf, std::min<std::size_t>(cabe, static_cast<std::size_t>(lidos)));
    if (static_cast<std::size_t>(lidos) > cabe) {
      saida.cortada = true;
      break;
    }
  }
  ::close(tubo[0]);
  // The child is killed only on a time-out or a cut-off, and it is always waited for afterwards,
  // so it is reaped and no zombie is left.
  if (esgotado || saida.cortada) ::kill(pid, SIGKILL);
  int status = esperarFilho(pid);
  if (esgotado) return falha("tempo esgotado: \"" + programa + "\"");
  if (status < 0) return falha(std::string("wait: ") + std::strerror(errno), TipoErro::sistema, errno);
  // A program killed after a cut-off has no exit status of its own to report, so status is set to
  // 0 and the bytes read are returned.
  if (saida.cortada) {
    saida.status = 0;
    return saida;
  }
  if (WIFEXITED(status)) {
    saida.status = WEXITSTATUS(status);
    return saida;
  }
  return falha("signal: " + std::to_string(WTERMSIG(status)));
}

// A function-local static, built once on the first call and shared by every caller.
const ExecutorComandos& executorComandosSistema() {
  static const ExecutorComandosSistema executor;
  return executor;
}

}  // namespace estacao
