/*
 * Turns bytes into upper-case hexadecimal text, high nibble first, so a frame's raw bytes can be
 * logged.
 */
#include "collector/hexadecimal.h"

namespace estacao {

std::string textoHexadecimal(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigitos[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    s += kDigitos[b >> 4];
    s += kDigitos[b & 0x0F];
  }
  return s;
}

}  // namespace estacao
