// Line noise the simulator puts before frames.
#pragma once

#include <cstdint>

#include "protocolo/quadro.h"

namespace estacao {

// Whether a byte may appear as line noise: never a frame type or the end
// mark, so noise can never be taken for the start of a frame.
constexpr bool byteDeRuido(std::uint8_t b) { return !tipoDeQuadro(b) && b != kMarcaFim; }

}  // namespace estacao
