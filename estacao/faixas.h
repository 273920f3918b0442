// The station's lanes.
#pragma once

namespace estacao {

// Lanes the base board watches, numbered 1 to this; every lane loop of the
// station (health, dashboard, today's traffic) and FAIXAS_PLACA's default
// follow it.
inline constexpr int kFaixasPlaca = 8;

}  // namespace estacao
