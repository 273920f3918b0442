// The network page and "/api/rede": the first networks row, the equipment
// number and the eth0 interface file.
#include <string>

#include "common/log.h"
#include "web/database.h"
#include "web/handlers.h"
#include "web/inteiro_decimal.h"
#include "web/interface_eth0.h"
#include "web/json_entrada.h"
#include "web/paginas.h"
#include "web/resposta.h"

namespace {

// The network document for both read and save. IDEquipamento is text, and it stays empty when the
// number cannot be read.
struct ConfigDoc {
  int ID = 0;
  std::string IDEquipamento;
  std::string IPLocal;
  std::string Netmask;
  std::string Gateway;
  std::string CDNCentral;
};

void lerRede(Res& res) {
  Banco& banco = bancoWeb();
  // "First" means the row with the lowest id.
  auto linha = banco.consultarLinha("SELECT id, ip, netmask, gateway, cdn_central FROM networks ORDER BY id ASC LIMIT 1");
  // An empty table is not an error: the page gets status 200 with banco_vazio set.
  if (linha && !*linha) {
    responderTextoJSON(res, "{\"banco_vazio\":true}");
    return;
  }
  ConfigDoc doc;
  // A failed query, or any null or wrongly typed column, ends in 500.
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
  auto equipamento = banco.consultarLinha("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1");
  // A failed query, an absent settings row or a non-integer value all leave IDEquipamento empty.
  if (equipamento && *equipamento) {
    if (auto n = (*equipamento)->inteiro(0)) doc.IDEquipamento = std::to_string(*n);
  }
  Json j;
  j["id"] = doc.ID;
  j["id_equipamento"] = doc.IDEquipamento;
  j["ip_local"] = doc.IPLocal;
  j["netmask"] = doc.Netmask;
  j["gateway"] = doc.Gateway;
  j["cdn_central"] = doc.CDNCentral;
  responderJSON(res, j);
}

void gravarRede(const Req& req, Res& res) {
  ConfigDoc doc;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo || !corpo->inteiro("id", doc.ID)
                     .texto("id_equipamento", doc.IDEquipamento)
                     .texto("ip_local", doc.IPLocal)
                     .texto("netmask", doc.Netmask)
                     .texto("gateway", doc.Gateway)
                     .texto("cdn_central", doc.CDNCentral)
                     .valido() ||
      !ehEnderecoIPv4(doc.IPLocal) || !ehEnderecoIPv4(doc.Netmask) || !ehEnderecoIPv4(doc.Gateway)) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  Banco& banco = bancoWeb();
  auto primeira = banco.consultarLinha("SELECT id FROM networks ORDER BY id ASC LIMIT 1");
  // A query that succeeds but finds no row means the table is empty, so the first row is inserted.
  // A failed query falls through to the update branch.
  if (primeira && !*primeira) {
    if (!banco.executar("INSERT INTO networks (ip, netmask, gateway, cdn_central) VALUES (?, ?, ?, ?)",
                         {doc.IPLocal, doc.Netmask, doc.Gateway, doc.CDNCentral})) {
      responderErroTexto(res, 500, "Erro ao inserir configurações de rede");
      return;
    }
  } else {
    // A failed lookup leaves the id at 0, and the update then changes no row.
    long long id = 0;
    if (primeira) {
      if (auto n = (*primeira)->inteiro(0)) id = *n;
    }
    if (!banco.executar("UPDATE networks SET ip=?, netmask=?, gateway=?, cdn_central=? WHERE id=?",
                        {doc.IPLocal, doc.Netmask, doc.Gateway, doc.CDNCentral, id})) {
      responderErroTexto(res, 500, "Erro ao atualizar configurações de rede");
      return;
    }
  }
  // The equipment number is stored only when lerInteiroDecimal accepts the text. A refused number
  // or a failed update is passed over in silence, and the network save still succeeds.
  if (auto numero = lerInteiroDecimal(doc.IDEquipamento)) {
    (void)banco.executar("UPDATE configuracoes_sistema SET id_equipamento = ? WHERE id = 1",
                         {static_cast<long long>(*numero)});
  }
  // The interface file is written after the database. If the write fails, the answer is 500 even
  // though the rows are already changed.
  std::string caminho = caminhoInterfaceEth0();
  auto escrita = gravarInterfaceEth0(caminho, textoInterfaceEth0(doc.IPLocal, doc.Netmask, doc.Gateway));
  if (!escrita) {
    // The page asks for a reboot after "atualizado": it must not when the
    // station would come back with the old addresses.
    logf("[ERRO] Falha ao reescrever {}: {}", caminho, escrita.error().texto);
    responderErroTexto(res, 500, "Erro ao gravar o arquivo de rede");
    return;
  }
  escreverLog("[REDE] Arquivo eth0 atualizado com sucesso no Linux.");
  responderTextoJSON(res, "{\"status\":\"atualizado\"}");
}

}  // namespace

void RotaRedeHTML(const Req&, Res& res) { renderizarPagina(paginas().Rede, res); }

// GET reads and POST saves; every other method gets 405 with the JSON content type already set.
void RotaAPIRede(const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  if (req.metodo == "GET") lerRede(res);
  else if (req.metodo == "POST") gravarRede(req, res);
  else responderErroTexto(res, 405, "Método não suportado");
}
