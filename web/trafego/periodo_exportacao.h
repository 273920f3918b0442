// The period of an export, from the query parameters "inicio" and "fim" in
// the samples page's form (YYYY-MM-DDTHH:MM): the first minute's start and
// the last minute's end, both included, as the database's local date-time
// text. Missing parameters mean today's start and end. Unlike the samples
// search, a malformed value is refused rather than handed to the database.
#pragma once

#include <string>

#include "common/erro.h"
#include "common/tempo.h"
#include "web/http/http.h"

namespace estacao {

struct PeriodoExportacao {
  std::string inicio;  // "YYYY-MM-DD HH:MM:00"
  std::string fim;     // "YYYY-MM-DD HH:MM:59"
};

// Fails with a message fit for the page ("Período inválido: ...") when a
// value is malformed or the end comes before the start.
Resultado<PeriodoExportacao> lerPeriodoExportacao(const Requisicao& req, Instante agora);

}  // namespace estacao
