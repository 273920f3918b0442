// The sampler's backlog walk: every window from the one that holds the oldest
// unconsolidated passage up to, not including, the window in progress.
#pragma once

#include "common/banco.h"
#include "common/tempo.h"

// Pause between two cycles.
inline constexpr std::chrono::seconds kPausaCiclo{10};

// One cycle: reads N, takes the limit from `relogio` once, and processes each
// window of the walk in order, logging "-> Processando Janela: DD/MM HH:MM até
// HH:MM" before each. Returns how many windows it walked.
int executarCiclo(Banco& banco, const Relogio& relogio);
