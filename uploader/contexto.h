// The uploader's context: the one context shape (common/contexto_programa.h)
// over its settings, plus its delivery journal. Built once by main (see
// inicializacao.h), or by a test, and passed to every job. Jobs only read it,
// several at once on different threads; it must outlive the schedule.
#pragma once

#include <string>

#include "common/configuracao.h"
#include "common/contexto_programa.h"
#include "estacao/espaco_disco.h"
#include "uploader/diario.h"

namespace estacao {

class VezTarefas;

// When the samples job runs unless ENVIO_AMOSTRAS_CRON says otherwise: every five minutes.
inline constexpr const char* kEnvioAmostrasCronPadrao = "*/5 * * * *";

struct ConfiguracaoUploader {
  ConfiguracaoBanco banco{};                                            // DB_*
  std::string chaveAPI{};                                               // API_KEY, possibly empty
  std::string diretorioAmostras = std::string(kCaminhoAmostrasPadrao);  // AMOSTRAS_PATH
  std::string urlAPI{};                                                 // API_URL, possibly empty
  std::string urlAPIPadrao{};                                           // API_URL_PADRAO, possibly empty
  LimitesDisco limitesDisco{};                                          // the disk budget's settings
  std::string envioAmostrasCron = kEnvioAmostrasCronPadrao;  // ENVIO_AMOSTRAS_CRON: the samples job's schedule
  std::string arquivoDiario{};                               // UPLOADER_DIARIO
};

struct ContextoUploader : ContextoPrograma<ConfiguracaoUploader> {
  // The clock is "now" of the retention cut-off and of the schedule's health.
  ContextoUploader(ConfiguracaoUploader configuracao, Banco& banco, const Plataforma& plataforma = {},
                   DiarioEntregas* diario = nullptr)
      : ContextoPrograma(std::move(configuracao), banco, plataforma), diario(diario) {}

  DiarioEntregas* diario;  // the journal of config.arquivoDiario; none: no journal (items are only marked)
  VezTarefas* vez = nullptr;  // one run of a job at a time across the schedule and the site's requests
};

}  // namespace estacao
