#include "collector/encerramento.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace estacao {

namespace {
int tuboSinal[2] = {-1, -1};

void aoSinal(int sinal) {
  int salvo = errno;
  unsigned char s = static_cast<unsigned char>(sinal);
  // Nothing else may be done here; a full pipe already holds a wake-up.
  (void)!::write(tuboSinal[1], &s, 1);
  errno = salvo;
}
}  // namespace

void instalarEncerramento(std::function<void(const char* sinal)> aoReceber) {
  if (::pipe2(tuboSinal, O_CLOEXEC) != 0) return;
  // The calling thread goes on to wait in read() on the serial line, and so
  // does the task below on the pipe: neither takes the signals, so the
  // handler always runs on a thread that is free to run it (the writer or a
  // timer), never one whose interrupted read() restarts. Tasks started from
  // here on inherit the mask; commands they run get a clean one (see
  // common/comando.h).
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGTERM);
  sigaddset(&sinais, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
  std::thread([aoReceber = std::move(aoReceber)] {
    unsigned char s = 0;
    while (::read(tuboSinal[0], &s, 1) != 1) {
    }
    aoReceber(s == SIGINT ? "SIGINT" : "SIGTERM");
  }).detach();
  struct sigaction acao{};
  acao.sa_handler = aoSinal;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &acao, nullptr);
  ::sigaction(SIGINT, &acao, nullptr);
}

}  // namespace estacao
