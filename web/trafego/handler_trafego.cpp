// "/api/trafego/hoje": the day's traffic per lane for the dashboard (vehicles,
// mean and 85th-percentile speed, class mix, speed bands and vehicles per
// sampling window). Today unless "data" (YYYY-MM-DD) names another day.
#include "common/log.h"
#include "common/tempo.h"
#include "web/site/consultas.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"
#include "web/trafego/trafego_json.h"

namespace estacao {

void RotaAPITrafegoHoje(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  std::string data = req.parametro("data");
  if (data.empty()) data = formatarLocal(ctx.relogio.agora(), "%Y-%m-%d");
  else if (!ehData(data)) {
    responderErroTexto(res, 400, "Data inválida: use AAAA-MM-DD");
    return;
  }
  // This reply predates the data-quality flags: it keeps counting every vehicle.
  auto dia = calcularTrafegoDia(ctx.banco, data, std::nullopt, false);
  if (!dia) {
    logf("[ERRO] Falha ao calcular o tráfego do dia: {}", dia.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  // Category texts for the labels; a failing read leaves them out.
  std::map<int, std::string> descricoes;
  auto r = ctx.banco.consultar(consultas::kDescricoesCategorias, {}, [&](const Linha& l) {
    if (auto id = l.inteiro(0)) descricoes[*id] = l.texto(1).value_or("");
  });
  if (!r) logf("[ERRO] Falha ao ler as descrições das categorias: {}", r.error().texto);

  Json categorias = Json::array();
  for (size_t i = 0; i < dia->categorias.size() && i < kCelulas; ++i) {
    const Categoria& c = dia->categorias[i];
    Json j;
    j["celula"] = static_cast<int>(i);
    j["id"] = c.ID;
    j["descricao"] = descricoes.contains(c.ID) ? descricoes[c.ID] : "";
    j["comprimento_min_cm"] = c.CompMinCm;
    j["comprimento_max_cm"] = c.CompMaxCm;
    categorias.push_back(std::move(j));
  }
  Json faixas = Json::array();
  for (const auto& f : dia->faixas) faixas.push_back(faixaHojeJson(f));
  Json j;
  j["data"] = dia->data;
  j["tempo_amostra"] = dia->minutosJanela;
  j["janelas"] = lista(dia->janelas);
  j["categorias"] = std::move(categorias);
  j["bandas_velocidade"] = Json::array({"abaixo de 40", "40 a 60", "60 a 80", "80 a 100", "100 a 120", "120 a 140", "140 ou mais"});
  j["faixas"] = std::move(faixas);
  j["total"] = faixaHojeJson(dia->total);
  responderJSON(res, j);
}

}  // namespace estacao
