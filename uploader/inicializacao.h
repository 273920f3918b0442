// The uploader's start-up step: its settings, read once, and the context
// built from them.
#pragma once

#include <memory>
#include <string>

#include "common/banco.h"
#include "estacao/espaco_disco.h"
#include "uploader/agenda.h"
#include "uploader/contexto.h"

namespace estacao {

// The context's settings from the values of the uploader's table
// (uploader/opcoes_uploader.h): API_KEY, API_URL, API_URL_PADRAO,
// AMOSTRAS_PATH, the disk budget and ENVIO_AMOSTRAS_CRON. No pool and no
// journal yet: main attaches them (DB_* and UPLOADER_DIARIO say which).
ContextoUploader lerContextoUploader(const ValoresOpcoes& valores);

// The running uploader: its pool and the context that points at it.
struct Uploader {
  std::unique_ptr<Banco> pool;
  std::unique_ptr<DiarioEntregas> diario;
  std::unique_ptr<VezTarefas> vez;
  ContextoUploader contexto;
};

// Logs, loads ".env", reads the settings once, opens and tests the pool (max
// open 5, max idle 2, max age 300 s) and builds the context. Ends the process
// with status 1 when a setting is out of its range or the database cannot be
// prepared or reached.
Uploader inicializarUploader();

}  // namespace estacao
