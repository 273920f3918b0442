// The station's settings as one file (web/manutencao/copia_configuracao.h):
//   GET  "/api/sistema/configuracao"           the file, as a download
//   POST "/api/sistema/configuracao/previa"    {"diferencas":[...]}: what a
//        restore of the body would change; nothing is written
//   POST "/api/sistema/configuracao/restaurar" checks the whole body first,
//        then writes it in one transaction (the interface file included) and
//        answers {"status":"restaurado","diferencas":[...]}
// A body that is not a valid settings file: 400 "Arquivo inválido: <why>",
// and nothing is written.
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "web/http/resposta.h"
#include "web/manutencao/copia_configuracao.h"
#include "web/sistema/arquivo_rede.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

// The station's settings and the checked file, or a reply already sent.
struct Comparacao {
  ConfiguracaoEstacao atual, nova;
};

std::optional<Comparacao> comparar(Ctx& ctx, const Req& req, Res& res) {
  auto nova = lerArquivoConfiguracao(req.corpo);
  if (!nova) {
    responderErroTexto(res, 400, "Arquivo inválido: " + nova.error().texto);
    return std::nullopt;
  }
  auto atual = lerConfiguracaoEstacao(ctx.banco);
  if (!atual) {
    logf("[ERRO] Configuração da estação não lida: {}", atual.error().texto);
    responderErroTexto(res, 500, "Erro ao ler a configuração atual");
    return std::nullopt;
  }
  return Comparacao{std::move(*atual), std::move(*nova)};
}

}  // namespace

void RotaAPICopiaConfiguracao(Ctx& ctx, const Req&, Res& res) {
  auto atual = lerConfiguracaoEstacao(ctx.banco);
  if (!atual) {
    logf("[ERRO] Configuração da estação não lida: {}", atual.error().texto);
    responderErroTexto(res, 500, "Erro ao ler a configuração atual");
    return;
  }
  Instante agora = ctx.relogio.agora();
  std::string equipamento = atual->equipamento ? std::to_string(atual->equipamento->idEquipamento) : "sem-numero";
  res.definirCabecalho("Content-Type", "application/json");
  res.definirCabecalho("Content-Disposition",
                       fmt::format("attachment; filename=\"configuracao-estacao-{}-{}.json\"", equipamento,
                                   formatarLocal(agora, "%Y%m%d-%H%M%S")));
  res.status = 200;
  res.corpo = textoArquivoConfiguracao(*atual, agora);
}

void RotaAPIPreviaConfiguracao(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  auto c = comparar(ctx, req, res);
  if (!c) return;
  Json j;
  j["diferencas"] = diferencasConfiguracao(c->atual, c->nova);
  responderJSON(res, j);
}

void RotaAPIRestaurarConfiguracao(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  // One network save at a time, the page's and this one.
  std::lock_guard trava(ctx.travaGravacaoRede);
  auto c = comparar(ctx, req, res);
  if (!c) return;
  Json diferencas = diferencasConfiguracao(c->atual, c->nova);
  auto r = aplicarConfiguracao(ctx.banco, c->nova, [&ctx](const RedeCopia& rede) {
    return gravarArquivoRede(ctx, rede.ip, rede.netmask, rede.gateway);
  });
  if (!r) {
    logf("[ERRO] Restauração da configuração desfeita: {}", r.error().texto);
    responderErroTexto(res, 500, "Erro ao restaurar a configuração; nada foi alterado");
    return;
  }
  ctx.aoVivo.cadastroMudou();
  logf("[SISTEMA] Configuração restaurada de um arquivo ({} mudanças).", diferencas.size());
  Json j;
  j["status"] = "restaurado";
  j["diferencas"] = std::move(diferencas);
  responderJSON(res, j);
}

}  // namespace estacao
