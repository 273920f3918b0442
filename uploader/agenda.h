// The uploader's schedule.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "uploader/agendador.h"
#include "uploader/contexto.h"

namespace estacao {

struct TarefaAgendada {
  const char* expressao;  // cron, local time
  const char* nome;
  void (*tarefa)(const ContextoUploader&);
};

// Whether a run of each job is going on, shared by the schedule and the
// site's requests to deliver now (uploader/pedidos_central.h): two runs of one
// job would select the same undelivered rows and post them twice.
class VezTarefas {
 public:
  // The flag of `tarefa` (true while a run goes on), the same on every call.
  std::shared_ptr<std::atomic<bool>> de(void (*tarefa)(const ContextoUploader&));

 private:
  std::mutex trava_;
  std::map<void (*)(const ContextoUploader&), std::shared_ptr<std::atomic<bool>>> flags_;
};

// The four jobs in registration order: status every minute, events every two
// minutes, samples every five minutes, retention daily at 03:00.
const std::array<TarefaAgendada, 4>& agendaUploader();

// The disk budget's check (uploader/disco.h), every five minutes.
const TarefaAgendada& tarefaDisco();

// The cron expression job `j` runs on with `ctx`: ctx.envioAmostrasCron for
// the samples job when that parses, the job's own otherwise.
std::string_view expressaoTarefa(const TarefaAgendada& j, const ContextoUploader& ctx);

// Registers every job of agendaUploader() on `agendador`, then tarefaDisco(),
// each run with `ctx`, which must outlive the schedule. The samples job runs
// on ctx.envioAmostrasCron instead when that parses (the default is the same
// "*/5 * * * *"). A firing that finds
// the previous run of the same job still going (in this schedule, or on
// ctx.vez when the context has one) is skipped with a log line.
void registrarTarefas(Agendador& agendador, const ContextoUploader& ctx);

// Runs of registered jobs going on right now, in every schedule of the
// process (a stopped schedule does not wait for its runs; tests do).
int execucoesEmAndamento();

}  // namespace estacao
