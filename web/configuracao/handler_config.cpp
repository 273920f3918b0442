// The configuration page and "/api/config": the equipment-wide settings of row 1
// of configuracoes_sistema.
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/http/json_entrada.h"
#include "web/site/paginas.h"
#include "web/http/resposta.h"

namespace estacao {

namespace {

// The fields follow the order in which the settings query returns its columns and the write takes
// its parameters.
struct DocConfigGeral {
  int IDEquipamento = 0;
  int TempoAmostraMinutos = 0;
  int AlarmePortaSegundos = 0;
  int UsaPiezo = 0;
};

// Answers with the four settings under the same keys the page posts back.
void lerConfigGeral(Ctx& ctx, Res& res) {
  auto linha = ctx.banco.consultarLinha(consultas::kLerConfiguracaoGeral);
  // A query that succeeds but returns no row means the table is empty. That is answered as
  // banco_vazio rather than as an error.
  if (linha && !*linha) {
    responderTextoJSON(res, "{\"banco_vazio\":true}");
    return;
  }
  DocConfigGeral doc;
  bool ok = static_cast<bool>(linha);
  if (ok) {
    const Linha& l = **linha;
    auto a = l.inteiro(0), b = l.inteiro(1), c = l.inteiro(2), d = l.inteiro(3);
    // A NULL in any of the four columns is answered like a failed query, with 500.
    ok = a && b && c && d;
    if (ok) doc = {*a, *b, *c, *d};
  }
  if (!ok) {
    responderErroTexto(res, 500, "Erro ao consultar configurações gerais");
    return;
  }
  Json j;
  j["id_equipamento"] = doc.IDEquipamento;
  j["tempo_amostra_minutos"] = doc.TempoAmostraMinutos;
  j["alarme_porta_segundos"] = doc.AlarmePortaSegundos;
  j["usa_piezo"] = doc.UsaPiezo;
  responderJSON(res, j);
}

void gravarConfigGeral(Ctx& ctx, const Req& req, Res& res) {
  DocConfigGeral doc;
  auto corpo = CorpoJSON::ler(req.corpo);
  // Any key that does not read as an integer gives 400, and nothing is written.
  if (!corpo || !corpo->inteiro("id_equipamento", doc.IDEquipamento)
                     .inteiro("tempo_amostra_minutos", doc.TempoAmostraMinutos)
                     .inteiro("alarme_porta_segundos", doc.AlarmePortaSegundos)
                     .inteiro("usa_piezo", doc.UsaPiezo)
                     .valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  // The one value refused: a window of no length cannot be sampled. Every
  // other range is the page's to check.
  if (doc.TempoAmostraMinutos <= 0) {
    responderErroTexto(res, 400, "Payload inválido: a janela de amostragem precisa ter pelo menos 1 minuto");
    return;
  }
  // The four values are bound in the struct's order.
  auto r = ctx.banco.executar(
      consultas::kGravarConfiguracaoGeral,
      {static_cast<long long>(doc.IDEquipamento), static_cast<long long>(doc.TempoAmostraMinutos),
       static_cast<long long>(doc.AlarmePortaSegundos), static_cast<long long>(doc.UsaPiezo)});
  if (!r) {
    responderErroTexto(res, 500, "Erro ao atualizar configurações gerais");
    return;
  }
  // Success is reported without reading the row back.
  responderTextoJSON(res, "{\"status\":\"atualizado\"}");
}

}  // namespace

void RotaConfigHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.config, res); }

void RotaAPIConfig(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  // GET reads, POST writes: the route takes no other method.
  if (req.metodo == "GET") lerConfigGeral(ctx, res);
  else gravarConfigGeral(ctx, req, res);
}

}  // namespace estacao
