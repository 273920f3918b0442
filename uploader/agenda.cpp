#include "uploader/agenda.h"

#include <atomic>
#include <memory>

#include "common/log.h"
#include "uploader/cron.h"
#include "uploader/disco.h"
#include "uploader/sincronizacao.h"

namespace estacao {

const std::array<TarefaAgendada, 4>& agendaUploader() {
  static const std::array<TarefaAgendada, 4> agenda{{
      {"*/1 * * * *", "enviarStatus", enviarStatus},
      {"*/2 * * * *", "enviarEventos", enviarEventos},
      {"*/5 * * * *", "enviarAmostras", enviarAmostras},
      {"0 3 * * *", "limpezaRetencao", limpezaRetencao},
  }};
  return agenda;
}

namespace {
std::atomic<int> emAndamento{0};
}  // namespace

std::shared_ptr<std::atomic<bool>> VezTarefas::de(void (*tarefa)(const ContextoUploader&)) {
  std::lock_guard t(trava_);
  auto& f = flags_[tarefa];
  if (!f) f = std::make_shared<std::atomic<bool>>(false);
  return f;
}

int execucoesEmAndamento() { return emAndamento.load(); }

const TarefaAgendada& tarefaDisco() {
  static const TarefaAgendada tarefa{"*/5 * * * *", "vigiarDisco", vigiarDisco};
  return tarefa;
}

namespace {

// One run of a job at a time: two runs of the same job would select the same
// undelivered rows and post them twice. A firing that finds the last run
// still going is dropped (the next firing catches up); different jobs still
// run side by side.
void registrarUmPorVez(Agendador& agendador, const TarefaAgendada& j, const ContextoUploader& ctx) {
  auto rodando = ctx.vez ? ctx.vez->de(j.tarefa) : std::make_shared<std::atomic<bool>>(false);
  // Constant or already checked expressions: registration cannot fail.
  (void)agendador.adicionar(j.expressao, [tarefa = j.tarefa, nome = j.nome, rodando, &ctx](Instante disparo) {
    if (rodando->exchange(true)) {
      logf("Execução anterior de {} ainda em andamento; disparo das {} ignorado.", nome,
           formatarLocal(disparo, "%H:%M"));
      return;
    }
    ++emAndamento;
    struct Liberar {
      std::atomic<bool>& r;
      ~Liberar() {
        r = false;
        --emAndamento;
      }
    } liberar{*rodando};
    tarefa(ctx);
  });
}

}  // namespace

std::string_view expressaoTarefa(const TarefaAgendada& j, const ContextoUploader& ctx) {
  // The samples job may run on another schedule (ENVIO_AMOSTRAS_CRON, checked
  // when read); one that still does not parse keeps the default.
  if (j.tarefa == enviarAmostras && interpretarCron(ctx.config.envioAmostrasCron)) return ctx.config.envioAmostrasCron;
  return j.expressao;
}

void registrarTarefas(Agendador& agendador, const ContextoUploader& ctx) {
  for (auto j : agendaUploader()) {
    j.expressao = expressaoTarefa(j, ctx).data();
    registrarUmPorVez(agendador, j, ctx);
  }
  registrarUmPorVez(agendador, tarefaDisco(), ctx);
}

}  // namespace estacao
