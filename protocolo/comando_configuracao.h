// The setup command the collector sends the base board once the line is
// open: 7 bytes that put it in its 8-lane mode. The simulator waits for
// exactly these bytes before it sends frames.
#pragma once

#include <array>
#include <cstdint>

namespace estacao {

inline constexpr std::array<std::uint8_t, 7> kComandoConfiguracao{0x3F, 0x23, 0x00, 0xFF, 0x00, 0x08, 0x40};

}  // namespace estacao
