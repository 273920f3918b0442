// Frames of the base board: 10 bytes, the type at offset 0 and the end mark
// '@' at offset 9, numbers unsigned and big-endian. No length, no checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr std::size_t kTamanhoQuadro = 10;
inline constexpr std::uint8_t kMarcaFim = '@';
inline constexpr std::uint8_t kTipoPassagem = '?';
inline constexpr std::uint8_t kTipoEvento = '!';
inline constexpr std::uint8_t kTipoEstado = '$';

// A vehicle passage as the base board reports it.
struct LeituraTrafego {
  std::uint16_t mensagem = 0;           // message number, offsets 1-2
  std::uint8_t faixa = 0;               // lane, offset 3
  std::uint16_t tempoVelocidadeMs = 0;  // travel time over the loop distance, offsets 4-5
  std::uint8_t eixos = 0;               // axle count, offset 6
  std::uint16_t tempoOcupacaoMs = 0;    // loop occupancy time, offsets 7-8
  bool operator==(const LeituraTrafego&) const = default;
};

// A system event as the base board reports it (offsets 4-8 carry nothing we read).
struct EventoPlaca {
  std::uint16_t mensagem = 0;  // offsets 1-2
  std::uint8_t codigo = 0;     // offset 3
  bool operator==(const EventoPlaca&) const = default;
};

// Decoding of a 10-byte frame; the type byte is not checked.
LeituraTrafego lerPassagem(std::span<const std::uint8_t, kTamanhoQuadro> quadro);
EventoPlaca lerEvento(std::span<const std::uint8_t, kTamanhoQuadro> quadro);

// A passage is stored only when the lane is at most 8 (lane 0 included) and
// both times are non-zero.
bool passagemValida(const LeituraTrafego& p);

// The bytes as upper-case hexadecimal, two digits per byte, no separators.
std::string textoHexadecimal(std::span<const std::uint8_t> bytes);
