// The period of an export, from the query parameters "inicio" and "fim" in
// the samples page's form (YYYY-MM-DDTHH:MM): the first minute's start and
// the last minute's end, both included, as the database's local date-time
// text. Missing parameters mean today's start and end. Unlike the samples
// search, a malformed value is refused rather than handed to the database.
#pragma once

#include <string>
#include <vector>

#include "common/banco.h"
#include "common/erro.h"
#include "common/tempo.h"
#include "estacao/qualidade.h"
#include "web/http/http.h"

namespace estacao {

struct PeriodoExportacao {
  std::string inicio;  // "YYYY-MM-DD HH:MM:00"
  std::string fim;     // "YYYY-MM-DD HH:MM:59"
};

// Fails with a message fit for the page ("Período inválido: ...") when a
// value is malformed or the end comes before the start.
Resultado<PeriodoExportacao> lerPeriodoExportacao(const Requisicao& req, Instante agora);

// The lanes' failure intervals that windows of the period may touch: from its
// start to a day after its end (a window starting at the end runs on), and no
// later than now.
Resultado<std::vector<IntervaloFalha>> falhasDoPeriodo(Banco& banco, const PeriodoExportacao& p, Instante agora);

// A row's quality as the exports write it: "ok", or the failure states.
std::string textoQualidade(MascaraFalha m);

}  // namespace estacao
