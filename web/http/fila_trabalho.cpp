/*
 * Runs tasks on worker threads that share one mutex-guarded queue; each worker sleeps on the
 * condition variable until a task arrives or the destructor sets parar_.
 */
#include "web/http/fila_trabalho.h"

namespace estacao {

FilaTrabalho::FilaTrabalho(unsigned threads) {
  if (threads == 0) threads = 1;
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { trabalhar(); });
}

FilaTrabalho::~FilaTrabalho() {
  {
    std::lock_guard t(trava_);
    parar_ = true;
  }
  sinal_.notify_all();
  for (auto& t : threads_) t.join();
}

void FilaTrabalho::enviar(std::function<void()> tarefa) {
  {
    std::lock_guard t(trava_);
    tarefas_.push_back(std::move(tarefa));
  }
  sinal_.notify_one();
}

void FilaTrabalho::trabalhar() {
  for (;;) {
    std::function<void()> tarefa;
    {
      std::unique_lock t(trava_);
      sinal_.wait(t, [this] { return parar_ || !tarefas_.empty(); });
      // Once stopped, a worker keeps taking tasks and exits only when the queue is empty, so
      // queued work finishes before join returns.
      if (tarefas_.empty()) return;
      tarefa = std::move(tarefas_.front());
      tarefas_.pop_front();
    }
    tarefa();
  }
}

}  // namespace estacao
