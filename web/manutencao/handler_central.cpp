// "/api/central/pedido": the system page asks the uploader to test the link
// to the central server now ("testar": it posts a status and records the
// answer) or to send the pending events and samples now ("enviar"). The site
// holds no key of the central server and posts nothing itself: it writes a
// row of `pedidos_central`, which the uploader takes within about 2 s
// (uploader/pedidos_central.h), and the page reads the row until it carries
// the outcome.
//
//   POST {"acao":"testar"|"enviar"}  -> {"id":N}  (an open request of the same
//        kind, younger than 60 s, is answered instead of adding another)
//   GET  ?id=N -> {"id","acao","estado","pedido_ha_segundos","resultado"}
//        estado: "aguardando" (not taken yet), "em_andamento", "concluido",
//        "expirado" (nobody took it: the uploader is not running)
#include <string>

#include "common/log.h"
#include "web/http/inteiro_decimal.h"
#include "web/http/json_entrada.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

constexpr std::string_view kPedidoAberto =
    "SELECT id FROM pedidos_central WHERE acao = ? AND concluido_em IS NULL "
    "AND pedido_em >= NOW() - INTERVAL 60 SECOND ORDER BY id DESC LIMIT 1";
constexpr std::string_view kInserirPedido = "INSERT INTO pedidos_central (acao) VALUES (?)";
constexpr std::string_view kLerPedido =
    "SELECT acao, atendido_em IS NOT NULL, concluido_em IS NOT NULL, resultado, "
    "TIMESTAMPDIFF(SECOND, pedido_em, NOW()) FROM pedidos_central WHERE id = ?";

void pedir(Ctx& ctx, const Req& req, Res& res) {
  std::string acao;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo || !corpo->texto("acao", acao).valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  if (acao != "testar" && acao != "enviar") {
    responderErroTexto(res, 400, "Ação desconhecida");
    return;
  }
  auto aberto = ctx.banco.consultarLinha(kPedidoAberto, {acao});
  if (!aberto) {
    logf("[ERRO] Pedido à central ({}): {}", acao, aberto.error().texto);
    responderErroTexto(res, 500, "Erro ao registrar o pedido");
    return;
  }
  Json j;
  if (*aberto) {
    auto id = (**aberto).inteiro64(0);
    if (id) {
      j["id"] = *id;
      responderJSON(res, j);
      return;
    }
  }
  auto r = ctx.banco.executar(kInserirPedido, {acao});
  if (!r) {
    logf("[ERRO] Pedido à central ({}): {}", acao, r.error().texto);
    responderErroTexto(res, 500, "Erro ao registrar o pedido");
    return;
  }
  j["id"] = static_cast<long long>(r->ultimoId);
  responderJSON(res, j);
}

void consultar(Ctx& ctx, const Req& req, Res& res) {
  auto id = lerInteiroDecimal(req.parametro("id"));
  if (!id || *id <= 0) {
    responderErroTexto(res, 400, "Pedido inválido");
    return;
  }
  auto linha = ctx.banco.consultarLinha(kLerPedido, {static_cast<long long>(*id)});
  if (!linha) {
    responderErroTexto(res, 500, "Erro ao consultar o pedido");
    return;
  }
  if (!*linha) {
    responderErroTexto(res, 404, "Pedido não encontrado");
    return;
  }
  const Linha& l = **linha;
  auto acao = l.texto(0);
  auto atendido = l.inteiro(1), concluido = l.inteiro(2);
  auto idade = l.inteiro64(4);
  Json resultado = nullptr;
  if (!l.nulo(3)) {
    if (auto texto = l.texto(3)) {
      resultado = Json::parse(*texto, nullptr, false);
      if (resultado.is_discarded()) resultado = nullptr;
    }
  }
  std::string estado = concluido && *concluido ? "concluido" : atendido && *atendido ? "em_andamento" : "aguardando";
  if (resultado.is_object() && resultado.value("expirado", false)) {
    estado = "expirado";
    resultado = nullptr;
  }
  Json j;
  j["id"] = *id;
  j["acao"] = acao ? Json(*acao) : Json(nullptr);
  j["estado"] = estado;
  j["pedido_ha_segundos"] = idade ? Json(*idade) : Json(nullptr);
  j["resultado"] = resultado;
  responderJSON(res, j);
}

}  // namespace

void RotaAPIPedidoCentral(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  if (req.metodo == "POST") pedir(ctx, req, res);
  else consultar(ctx, req, res);
}

}  // namespace estacao
