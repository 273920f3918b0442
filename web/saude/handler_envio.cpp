// "/api/envio/saude": delivery to the central server as the uploader's jobs
// last recorded it (table `saude_envio`, one row per job). A job is failing
// when its latest run failed, or when nothing has been delivered for more
// than twice its interval (an uploader that stopped also shows this way).
// Ages are judged on the database's clock, the one that stamped the rows.
#include "common/log.h"
#include "common/tempo.h"
#include "web/site/consultas.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

Json dataOuNulo(const Linha& l, size_t i) {
  if (l.nulo(i)) return nullptr;
  auto t = l.dataHora(i);
  return t ? Json(textoDataHora(*t)) : Json(nullptr);
}

}  // namespace

void RotaAPIEnvioSaude(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  Json tarefas = Json::array();
  bool algumaFalhando = false;
  auto r = ctx.banco.consultar(consultas::kSaudeEnvio, {}, [&](const Linha& l) {
    auto tarefa = l.texto(0);
    auto intervalo = l.inteiro(1);
    if (!tarefa || !intervalo) return;
    bool ultimaFalhou = l.inteiro(5).value_or(0) != 0;
    bool atrasado = l.inteiro(8).value_or(1) != 0;
    Json j;
    j["tarefa"] = *tarefa;
    j["intervalo_segundos"] = *intervalo;
    j["ultimo_sucesso"] = dataOuNulo(l, 2);
    j["ultima_falha"] = dataOuNulo(l, 3);
    j["erro"] = l.nulo(4) ? Json(nullptr) : Json(l.texto(4).value_or(""));
    j["pendentes"] = l.inteiro64(6).value_or(0);
    j["atualizado_em"] = dataOuNulo(l, 7);
    j["ultima_falhou"] = ultimaFalhou;
    j["sem_sucesso_recente"] = atrasado;
    j["falhando"] = ultimaFalhou || atrasado;
    algumaFalhando = algumaFalhando || ultimaFalhou || atrasado;
    tarefas.push_back(std::move(j));
  });
  if (!r) {
    logf("[ERRO] Falha ao ler a saúde do envio: {}", r.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  Json j;
  j["tarefas"] = std::move(tarefas);
  j["falhando"] = algumaFalhando;
  responderJSON(res, j);
}

}  // namespace estacao
