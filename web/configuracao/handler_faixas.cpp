// The lanes page, "/api/faixas/listar" and "/api/faixas/gravar": the rows of
// faixas_configuracao, created or updated one lane at a time.
#include "web/configuracao/faixa_doc.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/http/json_entrada.h"
#include "web/site/paginas.h"
#include "web/http/resposta.h"

namespace estacao {

void RotaFaixasHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.faixas, res); }

void RotaAPIListarFaixas(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  Json lista = Json::array();
  // An error that ends the rows early is not reported: the rows read until
  // then are sent.
  auto r = ctx.banco.consultarParcial(consultas::kListarFaixas, {}, [&](const Linha& l) {
    auto a = l.inteiro(0), b = l.inteiro(1), c = l.inteiro(2), d = l.inteiro(3), e = l.inteiro(4);
    if (a && b && c && d && e) lista.push_back(jsonFaixa({*a, *b, *c, *d, *e}));
  });
  if (!r) {
    responderErroTexto(res, 500, "Erro ao listar faixas_configuracao");
    return;
  }
  responderJSON(res, lista);
}

void RotaAPIGravarFaixa(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  DocFaixa f;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo || !lerFaixa(*corpo, f)) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  // What the page refuses is refused here too: a lane the board does not
  // count, or a loop distance no cabinet has, would make every speed of that
  // lane wrong.
  if (auto motivo = motivoFaixaInvalida(f, ctx.fontesFatos.faixasPlaca)) {
    responderErroTexto(res, 400, *motivo);
    return;
  }
  // Affected rows: 1 for a new row, 2 for a changed one, 0 for an unchanged one.
  Banco& banco = ctx.banco;
  auto r = banco.executar(
      consultas::kGravarFaixa,
      {static_cast<long long>(f.Faixa), static_cast<long long>(f.Ativa), static_cast<long long>(f.Distancia),
       static_cast<long long>(f.VirtualFx), static_cast<long long>(f.Sentido)});
  if (!r) {
    // The message names what the save would have done; an unreadable table counts as an update.
    auto existente = banco.consultarLinha(consultas::kFaixaPorNumero, {static_cast<long long>(f.Faixa)});
    responderErroTexto(res, 500, existente && !*existente ? "Erro ao cadastrar faixa" : "Erro ao atualizar faixa");
    return;
  }
  ctx.aoVivo.cadastroMudou();
  responderTextoJSON(res, r->linhasAfetadas == 1 ? "{\"status\":\"inserido\"}" : "{\"status\":\"atualizado\"}");
}

}  // namespace estacao
