// Frames of the base board: 10 bytes, the type at offset 0 and the end mark
// '@' at offset 9, numbers unsigned and big-endian. No length, no checksum.
// The collectors read them, the simulator builds them, from this one layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace estacao {

inline constexpr std::size_t kTamanhoQuadro = 10;
inline constexpr std::uint8_t kMarcaFim = '@';
inline constexpr std::uint8_t kTipoPassagem = '?';
inline constexpr std::uint8_t kTipoEvento = '!';
inline constexpr std::uint8_t kTipoEstado = '$';

using Quadro = std::array<std::uint8_t, kTamanhoQuadro>;

// Whether `b` is one of the three frame types ('?', '!', '$').
constexpr bool tipoDeQuadro(std::uint8_t b) { return b == kTipoPassagem || b == kTipoEvento || b == kTipoEstado; }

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
// The board's codes fit the byte at offset 3; the station's own events (lane
// health, 200 to 295) take the same path to the database, hence 16 bits.
struct EventoPlaca {
  std::uint16_t mensagem = 0;  // offsets 1-2
  std::uint16_t codigo = 0;    // offset 3
  bool operator==(const EventoPlaca&) const = default;
};

// Decoding of a 10-byte frame; the type byte is not checked.
LeituraTrafego lerPassagem(std::span<const std::uint8_t, kTamanhoQuadro> quadro);
EventoPlaca lerEvento(std::span<const std::uint8_t, kTamanhoQuadro> quadro);

// Encoding: the type, the fields at the offsets above, '@' at offset 9.
// lerPassagem(montarQuadroPassagem(p)) == p, and likewise for events.
Quadro montarQuadroPassagem(const LeituraTrafego& p);
// Offsets 4-8 are zero; the code's low byte goes to offset 3.
Quadro montarQuadroEvento(const EventoPlaca& e);
// Offsets 1-8 carry the board's own status, which the station does not read:
// the message number, the number of lanes and a supply voltage in tenths of a
// volt; offsets 6-8 are zero.
Quadro montarQuadroEstado(std::uint16_t mensagem, std::uint8_t faixas, std::uint16_t tensaoDecivolts);

}  // namespace estacao
