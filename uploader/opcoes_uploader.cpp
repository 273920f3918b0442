/*
 * Declares the uploader's settings table. It holds the shared database options, the central
 * server's key and addresses, the samples and disk options, and the uploader's own cron and
 * journal entries. These are joined at compile time into one constant, which opcoesUploader
 * exposes as a span. Each entry carries a name, a type, a default and help text.
 * ENVIO_AMOSTRAS_CRON is checked by parsing it as a cron expression and is marked
 * SeInvalida::recuar.
 */
#include "uploader/opcoes_uploader.h"

#include <array>

#include "common/opcoes_comuns.h"
#include "uploader/contexto.h"
#include "uploader/cron.h"
#include "uploader/diario.h"

namespace estacao {

namespace {

using namespace opcoes;

// Adapts interpretarCron to the validator's shape: the parsed expression is discarded and only its
// error, if any, is passed on.
Resultado<> cronValido(std::string_view texto) {
  auto e = interpretarCron(texto);
  if (!e) return std::unexpected(e.error());
  return {};
}

constexpr Opcao kApiKey{"API_KEY", TipoOpcao::texto, "", "chave enviada ao servidor central em X-API-Key"};
constexpr Opcao kApiUrl{"API_URL", TipoOpcao::texto, "",
                        "servidor central quando a página de rede do site não indica nenhum"};
constexpr Opcao kApiUrlPadrao{"API_URL_PADRAO", TipoOpcao::texto, "",
                              "substitui o endereço padrão embutido http://central.invalid/api/telemetria"};
constexpr Opcao kEnvioAmostrasCron{.nome = "ENVIO_AMOSTRAS_CRON",
                                   .tipo = TipoOpcao::cron,
                                   .padrao = kEnvioAmostrasCronPadrao,
                                   .ajuda = "quando a tarefa das amostras roda (hora local)",
                                   .seInvalida = SeInvalida::recuar,
                                   .validar = cronValido};
constexpr Opcao kUploaderDiario{"UPLOADER_DIARIO", TipoOpcao::texto, kDiarioPadrao,
                                "diário das entregas aceitas pelo servidor central e ainda não marcadas no banco"};

constexpr auto kTabela =
    juntarOpcoes(kOpcoesBanco, std::array{kApiKey, kApiUrl, kApiUrlPadrao, kAmostrasPath, kDiscoAvisoPct,
                                          kDiscoLimpezaPct, kDiscoDadosPath, kEnvioAmostrasCron, kUploaderDiario});

}  // namespace

// The span views a namespace-scope constant, so it stays valid for the whole run of the program.
std::span<const Opcao> opcoesUploader() { return kTabela; }

}  // namespace estacao
