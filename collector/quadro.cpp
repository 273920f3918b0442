/*
 * Decodes base-board frames into passage and event records by fixed offsets, reading 16-bit fields
 * big-endian, and applies the validity rule for passages.
 */
#include "collector/quadro.h"

namespace {
std::uint16_t palavra(std::span<const std::uint8_t, kTamanhoQuadro> q, std::size_t i) {
  // Bytes 0x01 0x2C at i and i+1 give 300.
  return static_cast<std::uint16_t>((q[i] << 8) | q[i + 1]);
}
}  // namespace

LeituraTrafego lerPassagem(std::span<const std::uint8_t, kTamanhoQuadro> q) {
  return LeituraTrafego{palavra(q, 1), q[3], palavra(q, 4), q[6], palavra(q, 7)};
}

EventoPlaca lerEvento(std::span<const std::uint8_t, kTamanhoQuadro> q) { return EventoPlaca{palavra(q, 1), q[3]}; }

bool passagemValida(const LeituraTrafego& p) {
  return p.faixa <= 8 && p.tempoVelocidadeMs != 0 && p.tempoOcupacaoMs != 0;
}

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
