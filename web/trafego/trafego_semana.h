// Seven days' vehicles per lane, day by day, ending on a given day, with the
// data quality of each day (estacao/qualidade): the windows in which each
// lane's loops were failing are counted on the lane's row and left out of
// "Todas". Counted from the lane-and-time index alone (no row is read).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/banco.h"
#include "common/tempo.h"
#include "estacao/qualidade.h"

namespace estacao {

inline constexpr int kDiasSemana = 7;

struct SemanaFaixa {
  int faixa = 0;
  std::array<long long, kDiasSemana> porDia{};         // passages stored
  std::array<MascaraFalha, kDiasSemana> falhaPorDia{};  // failure states seen that day
  std::array<long long, kDiasSemana> emFalhaPorDia{};  // passages in the lane's failing windows
};

struct TrafegoSemana {
  std::vector<std::string> dias;  // "YYYY-MM-DD", oldest first, the last one `fim`
  std::vector<SemanaFaixa> faixas;  // lanes 1 to 8 configured or with passages in the week, ascending
  std::array<long long, kDiasSemana> total{};  // every passage
  std::array<long long, kDiasSemana> todas{};  // outside the lanes' failing windows
};

// The seven days that end on `fim` ("YYYY-MM-DD"); failure intervals still
// open end at `agora` when given. Fails when a database read fails.
Resultado<TrafegoSemana> calcularTrafegoSemana(Banco& banco, const std::string& fim,
                                               std::optional<Instante> agora = std::nullopt);

}  // namespace estacao
