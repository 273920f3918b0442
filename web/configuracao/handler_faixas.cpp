// The lanes page, "/api/faixas/listar" and "/api/faixas/gravar": the rows of
// faixas_configuracao, created or updated one lane at a time.
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/http/json_entrada.h"
#include "web/site/paginas.h"
#include "web/http/resposta.h"

namespace estacao {

namespace {

struct DocFaixa {
  int Faixa = 0;
  int Ativa = 0;
  int Distancia = 0;
  int VirtualFx = 0;
  int Sentido = 0;
};

Json jsonFaixa(const DocFaixa& f) {
  Json j;
  j["numero_faixa"] = f.Faixa;
  j["esta_ativa"] = f.Ativa;
  j["distancia_laco_cm"] = f.Distancia;
  j["faixa_virtual"] = f.VirtualFx;
  j["sentido_fluxo"] = f.Sentido;
  return j;
}

}  // namespace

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

namespace {
constexpr int kDistanciaMinimaCm = 50;
constexpr int kDistanciaMaximaCm = 1500;
}  // namespace

void RotaAPIGravarFaixa(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  DocFaixa f;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo || !corpo->inteiro("numero_faixa", f.Faixa)
                     .inteiro("esta_ativa", f.Ativa)
                     .inteiro("distancia_laco_cm", f.Distancia)
                     .inteiro("faixa_virtual", f.VirtualFx)
                     .inteiro("sentido_fluxo", f.Sentido)
                     .valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  // What the page refuses is refused here too: a lane the board does not
  // count, or a loop distance no cabinet has, would make every speed of that
  // lane wrong.
  if (f.Faixa < 1 || f.Faixa > ctx.fontesFatos.faixasPlaca) {
    responderErroTexto(res, 400, "Número de faixa inválido: use de 1 a " + std::to_string(ctx.fontesFatos.faixasPlaca) + ".");
    return;
  }
  if (f.Distancia < kDistanciaMinimaCm || f.Distancia > kDistanciaMaximaCm) {
    responderErroTexto(res, 400, "Distância entre os laços inválida: use de 50 a 1500 cm.");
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
  responderTextoJSON(res, r->linhasAfetadas == 1 ? "{\"status\":\"inserido\"}" : "{\"status\":\"atualizado\"}");
}

}  // namespace estacao
