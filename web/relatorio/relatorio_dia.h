// A station's day for the printed report: the day's traffic as the
// dashboard's day computes it (web/trafego/trafego_dia.h: vehicles by hour,
// the speed percentiles, the length classes and speed bands, and the hours
// and windows in which a lane's loops were failing), shaped for the report;
// and the lane-health intervals of the day as the report lists them (from the
// collector's health events, codes 200 to 295). The report's total is the
// day's "Todas": every lane outside its failing windows.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/banco.h"
#include "common/tempo.h"
#include "web/trafego/trafego_dia.h"

namespace estacao {

// A failure state of a lane within the day, as local date-times
// "YYYY-MM-DD HH:MM:SS" clipped to the day.
struct IntervaloSaude {
  int faixa = 0;
  std::string estado;  // "sem passagens", "tagarela", "travado", "sem variação"
  std::string inicio, fim;
  bool comecouAntes = false;  // began before the day (or its beginning was not recorded)
  bool emCurso = false;       // no end recorded by the day's end
  bool operator==(const IntervaloSaude&) const = default;
};

// The intervals of `dia` ("YYYY-MM-DD") from health events (code, local
// date-time text) in time order, read from the previous day's start on so
// that a state begun the day before is known. A "continua" event without a
// beginning opens the state as begun before; an end without a beginning
// closes one begun before. In lane, then start order.
std::vector<IntervaloSaude> intervalosSaudeDoDia(const std::vector<std::pair<int, std::string>>& eventos,
                                                 const std::string& dia);

struct RelatorioDia {
  std::string data;
  // Active lanes, lanes with passages and lanes with a health interval,
  // ascending (a lane of neither the configuration nor the passages is empty).
  std::vector<TrafegoFaixa> faixas;
  // The day's `todas` (faixa 0), with the passages without a travel time
  // outside the lanes' failing windows.
  TrafegoFaixa total;
  long long deixadosDeFora = 0;  // measured vehicles of the lanes' failing windows
  std::vector<IntervaloSaude> saude;
};

// The report of local date `dia`; failure intervals still open end at
// `agora`, as in the dashboard's day. Fails when a database read fails.
Resultado<RelatorioDia> calcularRelatorioDia(Banco& banco, const std::string& dia, Instante agora);

}  // namespace estacao
