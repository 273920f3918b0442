// A day's traffic per lane, from the stored passages of that day alone (read
// through the date index, so the cost follows the day's traffic, not the
// table's size). Speed, length, length category and speed band of every
// passage come from the station's classification (estacao/classificacao),
// with the lanes' loop distances and the categories as they are now.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/banco.h"
#include "estacao/classificacao.h"
#include "estacao/faixas.h"

namespace estacao {

inline constexpr int kBandasVelocidade = 7;  // speed bands 0 to 6 of the classification

struct TrafegoFaixa {
  int faixa = 0;
  long long veiculos = 0;       // passages measured (travel time above 0)
  long long semVelocidade = 0;  // passages with a travel time of 0: counted by no sample
  // Truncated toward zero like a sample's lane means; nullopt without vehicles.
  std::optional<int> velocidadeMedia;
  std::optional<int> comprimentoMedio;
  std::optional<int> velocidadeP85;  // nearest-rank 85th percentile, km/h, truncated
  std::array<long long, kCelulas> categorias{};
  std::array<long long, kBandasVelocidade> velocidades{};
  std::vector<long long> porJanela;  // measured vehicles per sampling window of the day
};

struct TrafegoDia {
  std::string data;                   // "YYYY-MM-DD"
  int minutosJanela = 0;              // the sampling window length used for porJanela
  std::vector<std::string> janelas;   // each window's start, "HH:MM"
  std::vector<Categoria> categorias;  // in matching order (cell = position)
  std::vector<TrafegoFaixa> faixas;   // lanes 1 to kFaixasPlaca that are configured or had passages, ascending
  TrafegoFaixa total;                 // every lane together (faixa 0)
};

// The traffic of local date `data` ("YYYY-MM-DD"). Fails when a database read
// fails.
Resultado<TrafegoDia> calcularTrafegoDia(Banco& banco, const std::string& data);

}  // namespace estacao
