// A station's day for the printed report: per lane and for all lanes
// together, vehicles by hour, the 15th/50th/85th/95th percentile speeds, the
// length classes and speed bands; and the lane-health intervals of the day
// (from the collector's health events, codes 200 to 295), which flag the
// lane's hours and leave those lane-hours out of the total.
//
// Percentiles are nearest-rank: the P-th percentile is the smallest measured
// speed with at least P % of the vehicles at or below it (truncated to whole
// km/h, like the samples' means). Passages without a travel time are counted
// apart and have no speed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/banco.h"
#include "estacao/classificacao.h"

namespace estacao {

inline constexpr std::array<int, 4> kPercentisRelatorio = {15, 50, 85, 95};

// The nearest-rank percentiles kPercentisRelatorio of `velocidades` (which
// it reorders), truncated; nullopt each when it is empty.
std::array<std::optional<int>, 4> percentisVelocidade(std::vector<double>& velocidades);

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

struct RelatorioFaixa {
  int faixa = 0;  // 0: all lanes
  long long veiculos = 0;
  long long semVelocidade = 0;
  std::array<long long, 24> porHora{};
  std::array<bool, 24> horaComFalha{};  // a failure interval overlaps the hour
  std::array<std::optional<int>, 4> percentis;
  std::array<std::array<std::optional<int>, 4>, 24> percentisPorHora;
  std::optional<int> velocidadeMedia;
  std::array<long long, kCelulas> categorias{};
  std::array<long long, 7> bandas{};
};

struct RelatorioDia {
  std::string data;
  std::vector<RelatorioFaixa> faixas;  // active lanes and lanes with passages, ascending
  RelatorioFaixa total;                // lane-hours with a failure left out
  long long deixadosDeFora = 0;        // vehicles of those lane-hours
  std::vector<IntervaloSaude> saude;
};

// The report of local date `dia`. Fails when a database read fails.
Resultado<RelatorioDia> calcularRelatorioDia(Banco& banco, const std::string& dia);

}  // namespace estacao
