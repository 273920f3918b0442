// The uploader's context: built once by main from its settings (see
// inicializacao.h), or by a test, and passed to every job. Jobs only read it,
// several at once on different threads; it must outlive the schedule.
#pragma once

#include <string>

#include "common/banco.h"
#include "common/configuracao.h"
#include "estacao/espaco_disco.h"
#include "common/tempo.h"
#include "uploader/diario.h"

namespace estacao {

class VezTarefas;

// When the samples job runs unless ENVIO_AMOSTRAS_CRON says otherwise: every five minutes.
inline constexpr const char* kEnvioAmostrasCronPadrao = "*/5 * * * *";

struct ContextoUploader {
  Banco* banco = nullptr;                            // the process's pool; none: every job fails its reads
  std::string chaveAPI{};                            // API_KEY, possibly empty
  std::string diretorioAmostras = std::string(kCaminhoAmostrasPadrao);  // AMOSTRAS_PATH
  const Relogio* relogio = &relogioSistema();        // "now" of the retention cut-off
  std::string urlAPI{};                              // API_URL, possibly empty
  std::string urlAPIPadrao{};                        // API_URL_PADRAO, possibly empty
  LimitesDisco limitesDisco{};                       // the disk budget's settings
  std::string envioAmostrasCron = kEnvioAmostrasCronPadrao;  // ENVIO_AMOSTRAS_CRON: the samples job's schedule
  DiarioEntregas* diario = nullptr;                  // UPLOADER_DIARIO; none: no journal (items are only marked)
  VezTarefas* vez = nullptr;                         // one run of a job at a time across the schedule and the site's requests
};

}  // namespace estacao
