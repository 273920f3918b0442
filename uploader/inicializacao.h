// The uploader's start-up step: its settings, read once, and the context
// built from them.
#pragma once

#include <memory>

#include "uploader/agenda.h"
#include "uploader/contexto.h"

namespace estacao {

// The settings from the values of the uploader's table
// (uploader/opcoes_uploader.h): DB_*, API_KEY, API_URL, API_URL_PADRAO,
// AMOSTRAS_PATH, the disk budget, ENVIO_AMOSTRAS_CRON and UPLOADER_DIARIO.
ConfiguracaoUploader lerConfiguracaoUploader(const ValoresOpcoes& valores);

// How the uploader opens its pool: max open 5, max idle 2, max age 300 s,
// tested, the zones compared; "Erro ao conectar no MySQL: ..." and
// "Erro ao pingar MySQL: ..." end the process.
AberturaBanco aberturaBancoUploader();

// The running uploader: its journal, then its pool and the context that
// refers to both.
struct Uploader {
  std::unique_ptr<DiarioEntregas> diario;
  std::unique_ptr<VezTarefas> vez;  // one run of a job at a time across the schedule and the site's requests
  Programa<ContextoUploader> programa;
};

// Logs, loads ".env", reads the settings once, opens the pool
// (aberturaBancoUploader), builds the context and logs
// "Worker conectado ao MySQL com sucesso.". Ends the process with status 1
// when a setting is out of its range or the database cannot be prepared or
// reached.
std::unique_ptr<Uploader> inicializarUploader();

}  // namespace estacao
