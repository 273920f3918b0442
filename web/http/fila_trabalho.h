// A fixed set of threads that run queued tasks in order of arrival. The site
// runs its handlers here, so the connection loop never waits on a handler and
// a slow handler holds one of these threads, never a connection.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace estacao {

class FilaTrabalho {
 public:
  explicit FilaTrabalho(unsigned threads);
  ~FilaTrabalho();  // finishes the queued tasks, then joins
  FilaTrabalho(const FilaTrabalho&) = delete;
  FilaTrabalho& operator=(const FilaTrabalho&) = delete;

  void enviar(std::function<void()> tarefa);

 private:
  void trabalhar();

  std::mutex trava_;
  std::condition_variable sinal_;
  std::deque<std::function<void()>> tarefas_;
  bool parar_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace estacao
