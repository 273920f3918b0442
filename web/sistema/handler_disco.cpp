// The card's free space for the dashboard's banner: measured at each call
// (estacao/espaco_disco.h, the same measure as the uploader's disk budget), with
// the daily growth and the projection the uploader keeps in `estado_disco`.
// Like the metrics documents it never answers with an error status: what
// cannot be measured or read is null.
#include "estacao/espaco_disco.h"
#include "common/log.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/http/resposta.h"

namespace estacao {

namespace {

Json opcionalJson(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

Json coluna64(const Linha& l, size_t i) {
  if (l.nulo(i)) return nullptr;
  auto v = l.inteiro64(i);
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

void RotaAPIEstacaoDisco(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  const LimitesDisco& limites = ctx.config.disco;
  Banco& banco = ctx.banco;
  EspacoEstacao e = medirEspacoEstacao(banco, limites, ctx.config.caminhos.amostras);
  double livre = e.pctLivre();

  Json j;
  j["livre_pct"] = livre;
  j["livre_dados_pct"] = opcionalJson(e.pctLivreDados());
  j["livre_amostras_pct"] = opcionalJson(e.pctLivreAmostras());
  j["aviso_pct"] = limites.avisoPct;
  j["limpeza_pct"] = limites.limpezaPct;
  j["aviso"] = livre < limites.avisoPct;
  j["dias_ate_cheio"] = nullptr;
  j["crescimento_diario_bytes"] = nullptr;
  j["atualizado_em"] = nullptr;
  bool cheioUploader = false;
  auto linha = banco.consultarLinha(consultas::kLerEstadoDisco);
  if (!linha) {
    logf("[ERRO] Falha ao ler estado_disco: {}", linha.error().texto);
  } else if (*linha) {
    const Linha& l = **linha;
    cheioUploader = l.inteiro(0).value_or(0) != 0;
    j["dias_ate_cheio"] = coluna64(l, 1);
    if (l.inteiro(3).value_or(1) == 0) j["crescimento_diario_bytes"] = coluna64(l, 2);
    if (auto t = l.dataHora(4)) j["atualizado_em"] = textoDataHora(*t);
  }
  // Full: below the cleaning line now, or the uploader found nothing left to
  // prune on its last check.
  j["cheio"] = livre < limites.limpezaPct || cheioUploader;
  responderJSON(res, j);
}

}  // namespace estacao
