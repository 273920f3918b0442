// What the live page shows of each lane's loops beside the collector's
// health state: the vehicles and the loop occupancy of the newest 30-second
// bins (the bins the collector judges by, at whole multiples of 30 s of the
// clock), the lane's newest passage and its run of identical readings. Pure
// logic: fed with the stored passages as they are read, no clock, no thread.
//
// Occupancy of a bin: the occupancy times of the bin's passages over its 30 s
// (a passage is stored with its receipt time to the second, so its whole
// occupancy counts in that second's bin), up to 100 %.
// Identical readings: the lane's consecutive passages that carried the same
// pair (tempo_velocidade_ms, tempo_ocupacao_ms), from the first of the run to
// the newest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/json_texto.h"
#include "common/tempo.h"
#include "estacao/faixas.h"

namespace estacao {

inline constexpr std::chrono::seconds kBinDiagnostico{30};

struct BinFaixa {
  long long veiculos = 0;
  long long ocupacaoMs = 0;
};

class DiagnosticoFaixas {
 public:
  // Counts one stored passage of lane 1 to kFaixasPlaca (others are ignored).
  void registrar(int faixa, int tempoVelocidadeMs, int tempoOcupacaoMs, Instante registro);
  // The lane's newest passage as the database knows it (before any was read).
  void conhecerUltimaPassagem(int faixa, Instante quando);

  // {"agora", "bin": {"inicio", "fim"}, "faixas": [...]} for lanes 1 to
  // kFaixasPlaca, each {"numero_faixa", "veiculos_bin", "ocupacao_bin_pct",
  // "veiculos_bin_aberto", "ultima_passagem", "identicas"}; "bin" is the
  // newest bin that ended at or before `agora`, "identicas" null or
  // {"quantidade", "tempo_velocidade_ms", "tempo_ocupacao_ms", "desde"}.
  Json json(Instante agora) const;

  static Instante inicioDoBin(Instante t);

 private:
  struct Faixa {
    // Bins by start: the closed bin before the open one, and the open one.
    std::array<std::pair<Instante, BinFaixa>, 3> bins{};
    std::optional<Instante> ultima;
    int leituraVelocidade = -1, leituraOcupacao = -1;
    long long identicas = 0;
    Instante inicioIdenticas{};
  };
  BinFaixa bin(const Faixa& f, Instante inicio) const;

  std::array<Faixa, kFaixasPlaca> faixas_{};
};

}  // namespace estacao
