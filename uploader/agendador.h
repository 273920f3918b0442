// Runs tasks on cron schedules (see cron.h): each task fires at second 0 of
// every matching local minute, every firing on a detached thread of its own,
// so a run still going never holds back the next firing of the same task.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "common/erro.h"
#include "common/tempo.h"
#include "uploader/cron.h"

namespace estacao {

class Agendador {
 public:
  // A task receives the instant of its firing.
  using Tarefa = std::function<void(Instante disparo)>;
  // Waits until the instant; false ends the schedule. The default waits on the
  // real clock and returns false once parar() is called. Tests pass their own
  // to run a schedule on a simulated clock.
  using Espera = std::function<bool(Instante ate)>;

  explicit Agendador(const Relogio& relogio = relogioSistema(), Espera espera = {});
  // Stops the schedule; firings already started run on.
  ~Agendador();
  Agendador(const Agendador&) = delete;
  Agendador& operator=(const Agendador&) = delete;

  // Registers a task; fails only when the expression does not parse.
  Resultado<> adicionar(std::string_view expressao, Tarefa tarefa);
  // Starts the schedule on a thread of its own; tasks added later are not run.
  void iniciar();
  // Stops firing and waits for the schedule's thread (not for running tasks).
  void parar();
  // Waits until every firing started so far has ended, including one whose
  // thread was started but has not run yet (after parar(), none starts again).
  void esperarDisparos();

 private:
  struct Entrada {
    ExpressaoCron expressao;
    Tarefa tarefa;
  };
  void executar();
  bool esperarPadrao(Instante ate);

  const Relogio& relogio_;
  Espera espera_;
  std::vector<Entrada> entradas_;
  std::mutex trava_;
  std::condition_variable acordar_;
  bool parado_ = false;
  std::thread laco_;
  // Firings under way, shared with their detached threads, which may outlive
  // the schedule.
  struct Disparos {
    std::mutex trava;
    std::condition_variable fim;
    int vivos = 0;
  };
  std::shared_ptr<Disparos> disparos_ = std::make_shared<Disparos>();
};

}  // namespace estacao
