// Five-field cron expressions (minute, hour, day of month, month, day of
// week) evaluated in the process's local time zone.
//
// Each field is "*", a number, a range "a-b", a step "*/n" or "a-b/n", or a
// comma-separated list of these. Ranges: minute 0-59, hour 0-23, day of month
// 1-31, month 1-12, day of week 0-7 (0 and 7 are Sunday). As in classic cron,
// when both day fields are restricted (neither begins with "*") a day matches
// when either of them matches; otherwise only the restricted one counts.
#pragma once

#include <bitset>
#include <optional>
#include <string_view>

#include "common/erro.h"
#include "common/tempo.h"

namespace estacao {

struct ExpressaoCron {
  std::bitset<60> minutos;
  std::bitset<24> horas;
  std::bitset<32> diasMes;     // index 1-31
  std::bitset<13> meses;       // index 1-12
  std::bitset<7> diasSemana;   // 0 = Sunday
  bool diaMesLivre = false;    // day-of-month field begins with "*"
  bool diaSemanaLivre = false; // day-of-week field begins with "*"
};

// Parses an expression; fails with a text naming the offending field.
Resultado<ExpressaoCron> interpretarCron(std::string_view texto);

// The first instant strictly after `t` that is second 0 of a local minute
// matching the expression; nullopt when none falls within the next five years
// (e.g. "0 0 31 2 *").
std::optional<Instante> proximoDisparo(const ExpressaoCron& expressao, Instante t);

}  // namespace estacao
