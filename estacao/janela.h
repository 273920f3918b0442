// Sampling windows: half-open intervals of N minutes that start at the local
// hour plus a whole multiple of N minutes, identified by their start.
#pragma once

#include "common/tempo.h"

namespace estacao {

// Window length used when the setting is unreadable or below 1.
inline constexpr int kTempoAmostraPadrao = 15;

// Start of the window of length `minutos` (>= 1) that contains `t`: the start
// of t's local hour plus (minute ÷ N) × N minutes. For N above 59 that is the
// start of the hour. Pure.
Instante truncarParaJanela(Instante t, int minutos);

// "DD/MM HH:MM" of a window start, as the sampler's log lines show it.
std::string textoDiaHoraMinuto(Instante t);

}  // namespace estacao
