// The classic sample generator: by the clock instead of by windows of
// passages. At each window boundary (minute of the hour a multiple of N,
// within its first 10 seconds) every passage still pending before the
// boundary goes into one classic sample file, its row and per-passage marks.
#pragma once

#include <chrono>

#include "common/banco.h"
#include "common/tempo.h"

namespace classico {

inline constexpr std::chrono::seconds kPausaVerificacao{5};
inline constexpr std::chrono::seconds kPausaAposAmostra{60};

// Samples directory: AMOSTRAS_PATH, read anew at each call, or "./amostras/".
std::string diretorioAmostras();

// Whether `agora` is a boundary for windows of `minutos`: its local minute is
// a whole multiple of N and its second below 10.
bool ehFronteira(Instante agora, int minutos);

// Makes the sample of the boundary that ends at `fim`. Nothing is written
// when no passage counts. The passages are marked only after the file and its
// row are in place; a failure there is logged as "[ERRO]" and leaves them
// pending for the next boundary.
void processarJanela(Banco& banco, Instante fim, int minutos);

// One turn of the clock loop: reads N, checks the boundary rule on
// `relogio`'s time and, at a boundary, processes the window ending at that
// whole minute. Returns how long to sleep before the next turn (5 s, or 60 s
// after a boundary so that none is processed twice).
std::chrono::seconds verificarRelogio(Banco& banco, const Relogio& relogio);

}  // namespace classico
