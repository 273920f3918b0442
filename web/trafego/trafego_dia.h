// A day's traffic per lane, from the stored passages of that day alone (read
// through the date index, so the cost follows the day's traffic, not the
// table's size). Speed, length, length category and speed band of every
// passage come from the station's classification (estacao/classificacao),
// with the lanes' loop distances and the categories as they are now.
//
// Per lane and in total: by sampling window and by hour, the volumes, the
// speed percentiles (estacao/percentis) and the classes; and the data quality
// (estacao/qualidade): the windows in which the lane's loops were failing.
// Two totals: `total` adds every lane's every vehicle (as the first version of
// the dashboard showed it), `todas` leaves out each lane's failing windows
// (what the page and the reports show as "Todas").
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/banco.h"
#include "common/tempo.h"
#include "estacao/classificacao.h"
#include "estacao/faixas.h"
#include "estacao/percentis.h"
#include "estacao/qualidade.h"

namespace estacao {

inline constexpr int kBandasVelocidade = 7;  // speed bands 0 to 6 of the classification
inline constexpr int kHorasDia = 24;

struct TrafegoFaixa {
  int faixa = 0;
  long long veiculos = 0;       // passages measured (travel time above 0)
  long long semVelocidade = 0;  // passages with a travel time of 0: counted by no sample
  // Truncated toward zero like a sample's lane means; nullopt without vehicles.
  std::optional<int> velocidadeMedia;
  std::optional<int> comprimentoMedio;
  std::optional<int> velocidadeP85;  // = percentis[2]
  std::array<long long, kCelulas> categorias{};
  std::array<long long, kBandasVelocidade> velocidades{};
  std::vector<long long> porJanela;  // measured vehicles per sampling window of the day
  Percentis percentis{};             // of the day (kPercentis)

  // By hour of the day (0 to 23).
  std::array<long long, kHorasDia> porHora{};
  std::array<Percentis, kHorasDia> percentisPorHora{};
  std::array<std::array<long long, kCelulas>, kHorasDia> categoriasPorHora{};

  // Data quality (lanes only; the totals leave these empty).
  std::vector<MascaraFalha> falhaPorJanela;  // one per sampling window, 0 when trustworthy
  std::array<MascaraFalha, kHorasDia> falhaPorHora{};
  MascaraFalha falhas = 0;        // every state seen in the day
  long long janelasComFalha = 0;  // windows flagged
  long long veiculosEmFalha = 0;  // measured vehicles in those windows
};

struct TrafegoDia {
  std::string data;                   // "YYYY-MM-DD"
  int minutosJanela = 0;              // the sampling window length used for porJanela
  std::vector<std::string> janelas;   // each window's start, "HH:MM"
  std::vector<Categoria> categorias;  // in matching order (cell = position)
  std::vector<TrafegoFaixa> faixas;   // lanes 1 to kFaixasPlaca that are configured or had passages, ascending
  TrafegoFaixa total;                 // every lane together (faixa 0)
  TrafegoFaixa todas;                 // every lane outside its failing windows (faixa 0)
};

// The traffic of local date `data` ("YYYY-MM-DD"). Failure intervals still
// open end at `agora` when given (a failing lane's hours to come are not
// flagged). Without `comQualidade` the health events are not read: no lane
// is flagged and `todas` equals `total`. Fails when a database read fails.
Resultado<TrafegoDia> calcularTrafegoDia(Banco& banco, const std::string& data,
                                         std::optional<Instante> agora = std::nullopt, bool comQualidade = true);

// Whether `texto` names a day as "YYYY-MM-DD" (month 1 to 12, day 1 to 31).
bool ehData(const std::string& texto);

// The day after `data` ("YYYY-MM-DD"), or `dias` days later (may be negative).
std::string diaSeguinte(const std::string& data, int dias = 1);

}  // namespace estacao
