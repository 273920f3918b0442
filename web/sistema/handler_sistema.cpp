// The system page and "/api/sistema": reboot, halt and the clearing of the
// sample and event history. Each step is carried out in order; the first one
// that fails stops the action and the reply is a 500 naming it (a clearing
// that the database refused must not read as done). The power actions still
// answer first and run their command 3 s later: the station goes down even
// when the database could not record the request.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/http/json_entrada.h"
#include "web/site/paginas.h"
#include "web/http/resposta.h"

namespace estacao {

namespace {

constexpr std::string_view kSucesso = "{\"status\":\"sucesso\"}";

// Empties the samples directory and creates it again (0777 reduced by the
// process's file-creation mask, as mkdir does). A directory that does not
// exist is no failure: it is created. In the installed layout the directory
// sits in a working directory closed to the site, so the directory itself may
// stay: what counts is that it exists and is empty afterwards.
Resultado<> limparDiretorioAmostras(const std::string& caminho) {
  namespace fs = std::filesystem;
  fs::path pasta = caminho;
  std::error_code remocao, criacao, leitura;
  fs::remove_all(pasta, remocao);
  fs::create_directories(pasta, criacao);
  if (!criacao && fs::is_directory(pasta, leitura) && fs::is_empty(pasta, leitura)) return {};
  const std::error_code& erro = remocao ? remocao : criacao ? criacao : leitura;
  if (erro) return falha(erro.message(), TipoErro::sistema, erro.value());
  return falha("a pasta não ficou vazia");
}

// The configured power command: program first, then its arguments.
void executarEnergia(Ctx& ctx, const std::vector<std::string>& comando) {
  if (comando.empty()) return;
  ctx.energia(comando.front(), std::vector<std::string>(comando.begin() + 1, comando.end()));
}

// The steps of one action, run in order by the caller. A failed step is
// logged with its cause and kept, so the reply can name it.
class Passos {
 public:
  explicit Passos(std::string_view acao) : acao_(acao) {}

  // True when `r` succeeded; otherwise logs the failure, keeps `passo` for
  // the reply and returns false.
  template <class T>
  bool conferir(std::string_view passo, const Resultado<T>& r) {
    if (r) return true;
    logf("[ERRO] Sistema ({}): falhou {}: {}", acao_, passo, r.error().texto);
    falhou_ = passo;
    return false;
  }

  bool falhou() const { return !falhou_.empty(); }

  // 500 "Falhou <step>. <consequence>".
  void responderFalha(Res& res, std::string_view consequencia) const {
    responderErroTexto(res, 500, fmt::format("Falhou {}. {}", falhou_, consequencia));
  }

 private:
  std::string_view acao_;
  std::string_view falhou_;
};

}  // namespace

void RotaSistemaHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.sistema, res); }

void RotaAPISistema(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  std::string acao;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo || !corpo->texto("acao", acao).valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  Banco& banco = ctx.banco;
  Passos passos(acao);
  if (acao == "reiniciar") {
    passos.conferir("o registro do evento de reinício", banco.executar(consultas::kEventoReinicio));
    escreverLog("[SISTEMA] Comando de REBOOT recebido.");
    if (passos.falhou()) passos.responderFalha(res, "A estação reinicia mesmo assim em 3 segundos.");
    else responderTextoJSON(res, kSucesso);
    executarEnergia(ctx, ctx.config.comandoReiniciar);
  } else if (acao == "desligar") {
    passos.conferir("o registro do pedido de desligamento", banco.executar(consultas::kPedirDesligamento));
    escreverLog("[SISTEMA] Comando de SHUTDOWN recebido.");
    if (passos.falhou()) passos.responderFalha(res, "A estação desliga mesmo assim em 3 segundos.");
    else responderTextoJSON(res, kSucesso);
    executarEnergia(ctx, ctx.config.comandoDesligar);
  } else if (acao == "limpar_amostras") {
    if (!passos.conferir("a remoção dos arquivos de amostra", limparDiretorioAmostras(ctx.config.caminhos.amostras)) ||
        !passos.conferir("o esvaziamento das amostras", banco.executar(consultas::kEsvaziarAmostras)) ||
        !passos.conferir("o esvaziamento das passagens", banco.executar(consultas::kEsvaziarPassagens))) {
      passos.responderFalha(res, "O histórico de amostras não foi apagado por inteiro.");
      return;
    }
    escreverLog("[SISTEMA] Usuário limpou o histórico de amostras.");
    if (!passos.conferir("o registro do evento de limpeza", banco.executar(consultas::kEventoLimpezaAmostras))) {
      passos.responderFalha(res, "O histórico de amostras foi apagado.");
      return;
    }
    responderTextoJSON(res, kSucesso);
  } else if (acao == "limpar_ocorrencias") {
    if (!passos.conferir("o esvaziamento das ocorrências", banco.executar(consultas::kEsvaziarEventos))) {
      passos.responderFalha(res, "O histórico de ocorrências não foi apagado.");
      return;
    }
    escreverLog("[SISTEMA] Usuário limpou o histórico de ocorrências.");
    if (!passos.conferir("o registro do evento de limpeza", banco.executar(consultas::kEventoLimpezaOcorrencias))) {
      passos.responderFalha(res, "O histórico de ocorrências foi apagado.");
      return;
    }
    responderTextoJSON(res, kSucesso);
  } else {
    responderErroTexto(res, 400, "Ação desconhecida");
  }
}

}  // namespace estacao
