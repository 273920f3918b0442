// Lane health for the dashboard ("/api/faixas/saude"): the state the collector
// keeps per active lane in `saude_faixas`, and the base board's newest loop
// event. Read-only; like the metrics documents it never answers with an error
// status: what cannot be read is null and the failure goes to the log.
//
// Reply: {"faixas": [...], "laco": ...}
//   "faixas": the active lanes 1 to 8 in order (as "/api/metrics/passagem"
//     decides: `esta_ativa` 1, or no row), each {"numero_faixa", "estado",
//     "desde", "atualizado_em", "atual"}; "estado" is "ok", "sem passagens",
//     "tagarela", "travado" or "sem variação" (null, with "desde" and
//     "atualizado_em", when the collector wrote nothing for the lane), and
//     "atual" is true when the row was written within the last 180 s (the
//     collector rewrites it every minute while it runs).
//   "laco": the newest event of code 2 (loop failure) or 3 (loop restored) as
//     {"codigo", "descricao", "data_hora", "falha"}, or null. The board's event
//     frame does not say which loop, so it belongs to the station, not a lane.
#include <map>

#include "common/log.h"
#include "estacao/faixas.h"
#include "web/site/banco_web.h"
#include "web/site/consultas.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {
constexpr auto kLinhaAtual = std::chrono::seconds(180);
}

void RotaAPISaudeFaixas(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  Banco& banco = ctx.banco;

  std::map<int, int> ativas = lerFaixasAtivas(banco);

  struct Estado {
    std::string estado;
    Instante desde, atualizadoEm;
  };
  std::map<int, Estado> estados;
  auto r = banco.consultar(consultas::kLerSaudeFaixas, {kFaixasPlaca}, [&](const Linha& l) {
    auto faixa = l.inteiro(0);
    auto estado = l.texto(1);
    auto desde = l.dataHora(2), atualizado = l.dataHora(3);
    if (faixa && estado && desde && atualizado) estados[*faixa] = {*estado, *desde, *atualizado};
  });
  if (!r) logf("[ERRO] Falha ao ler saude_faixas: {}", r.error().texto);

  const Instante agora = ctx.relogio.agora();
  Json faixas = Json::array();
  for (int n = 1; n <= kFaixasPlaca; ++n) {
    auto a = ativas.find(n);
    if (a != ativas.end() && a->second != 1) continue;
    Json f;
    f["numero_faixa"] = n;
    auto e = estados.find(n);
    if (e == estados.end()) {
      f["estado"] = nullptr;
      f["desde"] = nullptr;
      f["atualizado_em"] = nullptr;
      f["atual"] = false;
    } else {
      f["estado"] = e->second.estado;
      f["desde"] = textoDataHora(e->second.desde);
      f["atualizado_em"] = textoDataHora(e->second.atualizadoEm);
      auto idade = agora - e->second.atualizadoEm;
      f["atual"] = idade <= kLinhaAtual && idade >= -kLinhaAtual;
    }
    faixas.push_back(std::move(f));
  }

  Json laco = nullptr;
  auto linha = banco.consultarLinha(consultas::kUltimoEventoLaco);
  if (!linha) {
    logf("[ERRO] Falha ao ler eventos_sistema: {}", linha.error().texto);
  } else if (*linha) {
    const Linha& l = **linha;
    auto codigo = l.inteiro(0);
    auto quando = l.dataHora(2);
    if (codigo && quando) {
      laco = Json::object();
      laco["codigo"] = *codigo;
      laco["descricao"] = l.texto(1).value_or("");
      laco["data_hora"] = textoDataHora(*quando);
      laco["falha"] = *codigo == 2;
    }
  }

  Json j;
  j["faixas"] = std::move(faixas);
  j["laco"] = std::move(laco);
  responderJSON(res, j);
}

}  // namespace estacao
