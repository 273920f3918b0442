// The uploader's start-up step: its settings, read once, and the context
// built from them.
#pragma once

#include <memory>
#include <string>

#include "common/banco.h"
#include "estacao/espaco_disco.h"
#include "uploader/contexto.h"

namespace estacao {

// Every setting the uploader uses, read from the environment (after ".env").
struct ConfiguracaoUploader {
  ConfiguracaoBanco banco;        // DB_* (common/banco.h)
  std::string chaveAPI;           // API_KEY
  std::string urlAPI;             // API_URL
  std::string urlAPIPadrao;       // API_URL_PADRAO
  std::string diretorioAmostras;  // AMOSTRAS_PATH, or kCaminhoAmostrasPadrao when unset or empty
  LimitesDisco limitesDisco;      // DISCO_AVISO_PCT, DISCO_LIMPEZA_PCT, DISCO_DADOS_PATH
  // ENVIO_AMOSTRAS_CRON: the samples job's cron expression (local time);
  // kEnvioAmostrasCronPadrao when unset, empty or not a valid expression (logged).
  std::string envioAmostrasCron;
  // UPLOADER_DIARIO: the delivery journal, beside the collector's spool;
  // kDiarioPadrao when unset or empty.
  std::string diario;
};

// Reads the settings from the process environment as it is now; a value out
// of its range is an error naming the setting, the value and what is allowed.
Resultado<ConfiguracaoUploader> lerConfiguracaoUploader();

// The running uploader: its pool and the context that points at it.
struct Uploader {
  std::unique_ptr<Banco> pool;
  std::unique_ptr<DiarioEntregas> diario;
  ContextoUploader contexto;
};

// Logs, loads ".env", reads the settings once, opens and tests the pool (max
// open 5, max idle 2, max age 300 s) and builds the context. Ends the process
// with status 1 when a setting is out of its range or the database cannot be
// prepared or reached.
Uploader inicializarUploader();

}  // namespace estacao
