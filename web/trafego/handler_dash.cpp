// The dashboard page and its three metrics documents: device load, newest
// sampling window and the activity of lanes 1 to 8. They only read, and never
// answer with an error status: a failing source gives default values.
#include <map>

#include "common/log.h"
#include "common/tempo.h"
#include "estacao/faixas.h"
#include "web/site/carga_dispositivo.h"
#include "web/site/banco_web.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/site/paginas.h"
#include "web/http/resposta.h"

namespace estacao {

namespace {

// Holds the newest passage time of one lane, as read by the per-lane query below.
struct UltimaPassagem {
  Instante dataHora;
};

}  // namespace

void RotaDashboardHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.dashboard, res); }

void RotaAPIMetricsDevice(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  CargaDispositivo carga = medirCarga(ctx.config.caminhos.carga);
  Json j;
  j["cpu"] = carga.cpu;
  j["ram"] = carga.ram;
  j["disk"] = carga.disk;
  responderJSON(res, j);
}

void RotaAPIMetricsAmostra(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  // These defaults are what the reply carries when the query fails, finds no row, or any of its
  // three columns cannot be read.
  std::string hora = "Sem registros", arquivo = "-";
  int enviado = 0;
  auto linha = ctx.banco.consultarLinha(consultas::kUltimaAmostra);
  // The result is an error or an optional row: an error is logged, and an empty row means no
  // sample yet.
  if (!linha) {
    logf("[ERRO] Falha ao ler amostras_geradas: {}", linha.error().texto);
  } else if (*linha) {
    const Linha& l = **linha;
    auto janela = l.dataHora(0);
    auto nome = l.texto(1);
    auto env = l.inteiro(2);
    // Columns are checked in order and only the first failure is logged, so the reply never mixes
    // read values with defaults.
    if (!janela) logf("[ERRO] Falha ao ler amostras_geradas: {}", janela.error().texto);
    else if (!nome) logf("[ERRO] Falha ao ler amostras_geradas: {}", nome.error().texto);
    else if (!env) logf("[ERRO] Falha ao ler amostras_geradas: {}", env.error().texto);
    else {
      hora = textoDataHora(*janela);
      arquivo = *nome;
      enviado = *env;
    }
  }
  Json j;
  j["data_hora_janela"] = hora;
  j["nome_arquivo"] = arquivo;
  j["enviado_servidor"] = enviado;
  responderJSON(res, j);
}

void RotaAPIMetricsPassagem(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  Banco& banco = ctx.banco;

  std::map<int, int> ativas = lerFaixasAtivas(banco);

  std::map<int, UltimaPassagem> ultimas;
  auto r = banco.consultar(consultas::kUltimaPassagemPorFaixa, {kFaixasPlaca}, [&](const Linha& l) {
    auto faixa = l.inteiro(0);
    auto quando = l.dataHora(1);
    // Rows with an unreadable lane or time are skipped; a lane seen twice keeps its last row.
    if (faixa && quando) ultimas[*faixa] = UltimaPassagem{*quando};
  });
  if (!r) {
    logf("[ERRO] Falha ao ler leituras_trafego: {}", r.error().texto);
    // Clearing drops rows read before the failure, so every lane then reports "Sem passagens".
    ultimas.clear();
  }

  // Both sides at whole seconds of local wall-clock time.
  auto agora = std::chrono::floor<std::chrono::seconds>(ctx.relogio.agora());
  Json lista = Json::array();
  for (int faixa = 1; faixa <= kFaixasPlaca; ++faixa) {
    auto a = ativas.find(faixa);
    // A lane missing from the configuration counts as active.
    int ativa = a == ativas.end() ? 1 : a->second;
    std::string dataHora = "Sem passagens";
    // With no passage at all, an active lane is late and an inactive one is not.
    bool atrasada = ativa == 1;
    if (auto u = ultimas.find(faixa); u != ultimas.end()) {
      auto passagem = std::chrono::floor<std::chrono::seconds>(u->second.dataHora);
      double atrasoMinutos = std::chrono::duration<double>(agora - passagem).count() / 60.0;
      // Late when older than 5 minutes or in the future. For example, now 10:06:00 and passage
      // 10:00:30 gives 5.5 minutes, which is late. A passage at 10:06:01 gives about -0.017, which
      // is also late.
      atrasada = ativa == 1 && (atrasoMinutos > 5.0 || atrasoMinutos < -0.01);
      dataHora = formatarLocal(u->second.dataHora, "%H:%M:%S");
    }
    Json s;
    s["numero_faixa"] = faixa;
    s["data_hora_registro"] = dataHora;
    s["atrasada"] = atrasada;
    s["esta_ativa"] = ativa;
    lista.push_back(std::move(s));
  }
  responderJSON(res, lista);
}

}  // namespace estacao
