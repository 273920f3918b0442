// The system page and "/api/sistema": reboot, halt and the clearing of the
// sample and event history. Once an action is recognised the reply is success
// whatever the database, the file system or the commands then do.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/comando.h"
#include "common/configuracao.h"
#include "common/log.h"
#include "web/database.h"
#include "web/handlers.h"
#include "web/json_entrada.h"
#include "web/paginas.h"
#include "web/resposta.h"

namespace {

constexpr std::string_view kSucesso = "{\"status\":\"sucesso\"}";

// Runs the command 3 s from now on a detached task, so the reply is complete
// before the machine goes down. Its outcome is not looked at.
void executarDepois(std::string programa, std::vector<std::string> argumentos) {
  std::thread([programa = std::move(programa), argumentos = std::move(argumentos)] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    (void)executarComando(programa, argumentos);
  }).detach();
}

void limparDiretorioAmostras() {
  namespace fs = std::filesystem;
  fs::path pasta = lerVariavelOu("AMOSTRAS_PATH", "./amostras");
  std::error_code ignorado;
  fs::remove_all(pasta, ignorado);
  // 0777 reduced by the process's file-creation mask, as mkdir does.
  fs::create_directories(pasta, ignorado);
}

}  // namespace

void RotaSistemaHTML(const Req&, Res& res) { renderizarPagina(paginas().Sistema, res); }

void RotaAPISistema(const Req& req, Res& res) {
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
  Banco& banco = bancoWeb();
  if (acao == "reiniciar") {
    (void)banco.executar("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 104)");
    escreverLog("[SISTEMA] Comando de REBOOT recebido.");
    responderTextoJSON(res, kSucesso);
    executarDepois("sudo", {"reboot"});
  } else if (acao == "desligar") {
    (void)banco.executar("UPDATE configuracoes_sistema SET solicita_desligamento = 1 WHERE id = 1");
    escreverLog("[SISTEMA] Comando de SHUTDOWN recebido.");
    responderTextoJSON(res, kSucesso);
    executarDepois("sudo", {"shutdown", "-h", "now"});
  } else if (acao == "limpar_amostras") {
    limparDiretorioAmostras();
    (void)banco.executar("TRUNCATE TABLE amostras_geradas");
    (void)banco.executar("TRUNCATE TABLE leituras_trafego");
    (void)banco.executar("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 101)");
    escreverLog("[SISTEMA] Usuário limpou o histórico de amostras.");
    responderTextoJSON(res, kSucesso);
  } else if (acao == "limpar_ocorrencias") {
    (void)banco.executar("TRUNCATE TABLE eventos_sistema");
    (void)banco.executar("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 102)");
    escreverLog("[SISTEMA] Usuário limpou o histórico de ocorrências.");
    responderTextoJSON(res, kSucesso);
  } else {
    responderErroTexto(res, 400, "Ação desconhecida");
  }
}
