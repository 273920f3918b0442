#include "uploader/agenda.h"

#include "uploader/disco.h"
#include "uploader/sincronizacao.h"

const std::array<JobAgendado, 4>& agendaUploader() {
  static const std::array<JobAgendado, 4> agenda{{
      {"*/1 * * * *", "enviarStatus", enviarStatus},
      {"*/2 * * * *", "enviarEventos", enviarEventos},
      {"*/5 * * * *", "enviarAmostras", enviarAmostras},
      {"0 3 * * *", "limpezaRetencao", limpezaRetencao},
  }};
  return agenda;
}

const JobAgendado& jobDisco() {
  static const JobAgendado job{"*/5 * * * *", "vigiarDisco", vigiarDisco};
  return job;
}

void registrarJobs(Agendador& agendador) {
  // Constant expressions: registration cannot fail.
  for (const auto& j : agendaUploader()) {
    (void)agendador.adicionar(j.expressao, [job = j.job](Instante) { job(); });
  }
  (void)agendador.adicionar(jobDisco().expressao, [](Instante) { jobDisco().job(); });
}
