// The system page and "/api/sistema": reboot, halt and the clearing of the
// sample and event history. Once an action is recognised the reply is success
// whatever the database, the file system or the commands then do.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/log.h"
#include "web/consultas.h"
#include "web/rotas.h"
#include "web/json_entrada.h"
#include "web/paginas.h"
#include "web/resposta.h"

namespace estacao {

namespace {

constexpr std::string_view kSucesso = "{\"status\":\"sucesso\"}";

void limparDiretorioAmostras(const std::string& caminho) {
  namespace fs = std::filesystem;
  fs::path pasta = caminho;
  std::error_code ignorado;
  fs::remove_all(pasta, ignorado);
  // 0777 reduced by the process's file-creation mask, as mkdir does.
  fs::create_directories(pasta, ignorado);
}

// The configured power command: program first, then its arguments.
void executarEnergia(Ctx& ctx, const std::vector<std::string>& comando) {
  if (comando.empty()) return;
  ctx.energia(comando.front(), std::vector<std::string>(comando.begin() + 1, comando.end()));
}

}  // namespace

void RotaSistemaHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.sistema, res); }

void RotaAPISistema(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  if (req.metodo != "POST") {
    responderErroTexto(res, 405, "Método não suportado");
    return;
  }
  std::string acao;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo || !corpo->texto("acao", acao).valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  Banco& banco = ctx.banco;
  if (acao == "reiniciar") {
    (void)banco.executar(consultas::kEventoReinicio);
    escreverLog("[SISTEMA] Comando de REBOOT recebido.");
    responderTextoJSON(res, kSucesso);
    executarEnergia(ctx, ctx.config.comandoReiniciar);
  } else if (acao == "desligar") {
    (void)banco.executar(consultas::kPedirDesligamento);
    escreverLog("[SISTEMA] Comando de SHUTDOWN recebido.");
    responderTextoJSON(res, kSucesso);
    executarEnergia(ctx, ctx.config.comandoDesligar);
  } else if (acao == "limpar_amostras") {
    limparDiretorioAmostras(ctx.config.caminhos.amostras);
    (void)banco.executar(consultas::kEsvaziarAmostras);
    (void)banco.executar(consultas::kEsvaziarPassagens);
    (void)banco.executar(consultas::kEventoLimpezaAmostras);
    escreverLog("[SISTEMA] Usuário limpou o histórico de amostras.");
    responderTextoJSON(res, kSucesso);
  } else if (acao == "limpar_ocorrencias") {
    (void)banco.executar(consultas::kEsvaziarEventos);
    (void)banco.executar(consultas::kEventoLimpezaOcorrencias);
    escreverLog("[SISTEMA] Usuário limpou o histórico de ocorrências.");
    responderTextoJSON(res, kSucesso);
  } else {
    responderErroTexto(res, 400, "Ação desconhecida");
  }
}

}  // namespace estacao
