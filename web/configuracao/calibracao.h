// The loop distance of a lane from a test vehicle: the technician drives (or
// watches) a vehicle of known speed or known length over the lane and picks
// its passages; each passage then says what distance would have given that
// speed or length, and the suggestion is their median, in whole cm.
//
// The arithmetic is the samplers' (estacao/classificacao.h): speed =
// distance ÷ travel time, length = speed × occupancy time, so
//   known speed V (km/h):  distance_cm = V × travel_ms ÷ 36
//   known length L (cm):   distance_cm = L × travel_ms ÷ occupancy_ms
// and the effect of a distance on a passage is medirPassagem with it.
#pragma once

#include <span>
#include <vector>

#include "common/erro.h"
#include "estacao/classificacao.h"

namespace estacao {

// What the test vehicle is known to have; exactly one of the two is > 0.
struct ReferenciaCalibracao {
  int velocidadeKmh = 0;
  int comprimentoCm = 0;
};

struct PassagemCalibracao {
  long long id = 0;
  int tempoVelocidadeMs = 0;
  int tempoOcupacaoMs = 0;
};

struct EfeitoCalibracao {
  long long id = 0;
  double distanciaCm = 0;  // the distance this passage alone implies
  Medida atual;            // speed and length with the lane's distance now
  Medida sugerida;         // with the suggested distance
};

struct Calibracao {
  int distanciaSugeridaCm = 0;
  // (largest − smallest implied distance) ÷ suggestion, in %: a large spread
  // means the passages do not agree (a wrong passage picked, a vehicle that
  // changed speed, a loop that misses).
  double dispersaoPct = 0;
  std::vector<EfeitoCalibracao> passagens;  // in the order given
};

// Fails, with the reason in plain words, when the reference is not exactly
// one positive value, when no passage is given, or when a passage cannot
// carry the reference (travel time 0; occupancy 0 for a known length).
Resultado<Calibracao> calibrarDistancia(const ReferenciaCalibracao& referencia,
                                        std::span<const PassagemCalibracao> passagens, double distanciaAtualCm);

}  // namespace estacao
