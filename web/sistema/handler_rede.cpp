// The network page and "/api/rede": the first networks row, the equipment
// number and the eth0 interface file.
#include <chrono>
#include <mutex>
#include <string>

#include "estacao/equipamento.h"
#include "common/log.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/http/inteiro_decimal.h"
#include "web/rede/interface_eth0.h"
#include "web/http/json_entrada.h"
#include "web/site/paginas.h"
#include "web/rede/pedido_rede.h"
#include "web/rede/validacao_rede.h"
#include "web/http/resposta.h"
#include "web/sistema/arquivo_rede.h"

namespace estacao {

namespace {

struct DocRede {
  int ID = 0;
  std::string IDEquipamento;
  std::string IPLocal;
  std::string Netmask;
  std::string Gateway;
  std::string CDNCentral;
};

void lerRede(Ctx& ctx, Res& res) {
  Banco& banco = ctx.banco;
  auto linha = banco.consultarLinha(consultas::kPrimeiraRede);
  if (linha && !*linha) {
    responderTextoJSON(res, "{\"banco_vazio\":true}");
    return;
  }
  DocRede doc;
  bool ok = static_cast<bool>(linha);
  if (ok) {
    const Linha& l = **linha;
    auto id = l.inteiro(0);
    auto ip = l.texto(1), mascara = l.texto(2), gateway = l.texto(3), cdn = l.texto(4);
    ok = id && ip && mascara && gateway && cdn;
    if (ok) doc = {*id, "", *ip, *mascara, *gateway, *cdn};
  }
  if (!ok) {
    responderErroTexto(res, 500, "Erro ao consultar redes");
    return;
  }
  // A missing or unreadable equipment number is shown as empty text.
  if (auto n = lerIdEquipamento(banco, LinhaConfiguracoes::idUm)) doc.IDEquipamento = std::to_string(*n);
  Json j;
  j["id"] = doc.ID;
  j["id_equipamento"] = doc.IDEquipamento;
  j["ip_local"] = doc.IPLocal;
  j["netmask"] = doc.Netmask;
  j["gateway"] = doc.Gateway;
  j["cdn_central"] = doc.CDNCentral;
  responderJSON(res, j);
}

void gravarRede(Ctx& ctx, const Req& req, Res& res) {
  DocRede doc;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo || !corpo->inteiro("id", doc.ID)
                     .texto("id_equipamento", doc.IDEquipamento)
                     .texto("ip_local", doc.IPLocal)
                     .texto("netmask", doc.Netmask)
                     .texto("gateway", doc.Gateway)
                     .texto("cdn_central", doc.CDNCentral)
                     .valido() ||
      conferirRede(doc.IPLocal, doc.Netmask, doc.Gateway, doc.CDNCentral)) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  Banco& banco = ctx.banco;
  std::lock_guard trava(ctx.travaGravacaoRede);
  if (!banco.executar(consultas::kGravarPrimeiraRede, {doc.IPLocal, doc.Netmask, doc.Gateway, doc.CDNCentral})) {
    // The message names what the save would have done; an unreadable table counts as an update.
    auto primeira = banco.consultarLinha(consultas::kIdPrimeiraRede);
    responderErroTexto(res, 500,
                       primeira && !*primeira ? "Erro ao inserir configurações de rede"
                                              : "Erro ao atualizar configurações de rede");
    return;
  }
  // A refused equipment number is reported once the network itself is saved
  // whole (row and file), so the two never disagree.
  bool numeroGravado = true;
  if (auto numero = lerInteiroDecimal(doc.IDEquipamento)) {
    if (auto r = banco.executar(consultas::kGravarIdEquipamento, {static_cast<long long>(*numero)}); !r) {
      logf("[ERRO] Falha ao gravar id_equipamento: {}", r.error().texto);
      numeroGravado = false;
    }
  }
  if (!gravarArquivoRede(ctx, doc.IPLocal, doc.Netmask, doc.Gateway)) {
    // The page asks for a reboot after "atualizado": it must not when the
    // station would come back with the old addresses.
    responderErroTexto(res, 500, "Erro ao gravar o arquivo de rede");
    return;
  }
  if (!numeroGravado) {
    responderErroTexto(res, 500, "Erro ao gravar o número do equipamento");
    return;
  }
  responderTextoJSON(res, "{\"status\":\"atualizado\"}");
}

}  // namespace

void RotaRedeHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.rede, res); }

void RotaAPIRede(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  // GET reads, POST writes: the route takes no other method.
  if (req.metodo == "GET") lerRede(ctx, res);
  else gravarRede(ctx, req, res);
}

}  // namespace estacao
