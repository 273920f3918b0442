// Any day's traffic and a week of daily totals, for the dashboard's traffic
// card (JSON in web/trafego/trafego_json.h):
// - "/api/trafego/dia?data=YYYY-MM-DD": the day (today without "data") by
//   window and by hour, with percentiles, classes and data quality, plus
//   "hoje" (the station's date) and "primeiro_dia" (the oldest stored
//   passage's date, null without passages), the date picker's bounds;
// - "/api/trafego/semana?fim=YYYY-MM-DD": the seven days ending on "fim"
//   (today without it).
#include "common/log.h"
#include "common/tempo.h"
#include "web/http/resposta.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/trafego/trafego_json.h"

namespace estacao {

namespace {

// The date named by `parametro`, today when absent; nullopt after a 400 reply.
std::optional<std::string> dataPedida(Ctx& ctx, const Req& req, Res& res, const char* parametro) {
  std::string data = req.parametro(parametro);
  if (data.empty()) return formatarLocal(ctx.relogio.agora(), "%Y-%m-%d");
  if (!ehData(data)) {
    responderErroTexto(res, 400, "Data inválida: use AAAA-MM-DD");
    return std::nullopt;
  }
  return data;
}

}  // namespace

void RotaAPITrafegoDia(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  auto data = dataPedida(ctx, req, res, "data");
  if (!data) return;
  const Instante agora = ctx.relogio.agora();
  auto dia = calcularTrafegoDia(ctx.banco, *data, agora);
  if (!dia) {
    logf("[ERRO] Falha ao calcular o tráfego do dia: {}", dia.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  Json primeiro = nullptr;
  auto r = ctx.banco.consultar(consultas::kPrimeiraPassagem, {}, [&](const Linha& l) {
    if (auto t = l.texto(0)) primeiro = *t;
  });
  if (!r) logf("[ERRO] Falha ao ler a passagem mais antiga: {}", r.error().texto);
  Json j = trafegoDiaJson(ctx.banco, *dia);
  j["hoje"] = formatarLocal(agora, "%Y-%m-%d");
  j["primeiro_dia"] = primeiro;
  responderJSON(res, j);
}

void RotaAPITrafegoSemana(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  auto fim = dataPedida(ctx, req, res, "fim");
  if (!fim) return;
  auto semana = calcularTrafegoSemana(ctx.banco, *fim, ctx.relogio.agora());
  if (!semana) {
    logf("[ERRO] Falha ao calcular o tráfego da semana: {}", semana.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  responderJSON(res, trafegoSemanaJson(*semana));
}

}  // namespace estacao
