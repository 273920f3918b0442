// The raw bytes of a frame as the debug lines of the serial link show them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace estacao {

// The bytes as upper-case hexadecimal, two digits per byte, no separators.
std::string textoHexadecimal(std::span<const std::uint8_t> bytes);

}  // namespace estacao
