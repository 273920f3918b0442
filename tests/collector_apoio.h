// Shared by the collector's tests: the base board's frames as bytes on the
// serial line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace estacao {

using Bytes = std::vector<std::uint8_t>;

// A passage frame: '?', message number (big-endian), lane, speed time
// (big-endian), axles, occupancy time (big-endian), '@'.
inline Bytes passagem(std::uint16_t msg, std::uint8_t faixa, std::uint16_t tVel, std::uint8_t eixos,
                      std::uint16_t tOcup) {
  return {'?',
          static_cast<std::uint8_t>(msg >> 8),
          static_cast<std::uint8_t>(msg),
          faixa,
          static_cast<std::uint8_t>(tVel >> 8),
          static_cast<std::uint8_t>(tVel),
          eixos,
          static_cast<std::uint8_t>(tOcup >> 8),
          static_cast<std::uint8_t>(tOcup),
          '@'};
}

// An event frame: '!', message number (big-endian), code, five unused bytes
// (each `reserva`), '@'.
inline Bytes evento(std::uint16_t msg, std::uint8_t codigo, std::uint8_t reserva = 0) {
  return {'!', static_cast<std::uint8_t>(msg >> 8), static_cast<std::uint8_t>(msg), codigo, reserva, reserva, reserva,
          reserva, reserva, '@'};
}

// The parts one after another.
inline Bytes juntar(std::initializer_list<Bytes> partes) {
  Bytes b;
  for (const auto& p : partes) b.insert(b.end(), p.begin(), p.end());
  return b;
}

}  // namespace estacao
