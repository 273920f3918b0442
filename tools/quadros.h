// The base board's side of the serial line: the 10-byte frames it sends
// (unsigned big-endian 16-bit fields, '@' at offset 9) and the setup command
// the collector sends it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using Quadro = std::array<std::uint8_t, 10>;

inline constexpr std::uint8_t kFimQuadro = '@';
inline constexpr std::uint8_t kTipoPassagem = '?';
inline constexpr std::uint8_t kTipoEvento = '!';
inline constexpr std::uint8_t kTipoStatus = '$';

// The 7 bytes of the collector's setup command (8 lanes).
inline constexpr std::array<std::uint8_t, 7> kComandoSetup{0x3F, 0x23, 0x00, 0xFF, 0x00, 0x08, 0x40};

struct Passagem {
  std::uint16_t mensagem = 0;
  std::uint8_t faixa = 0;
  std::uint16_t tempoVelocidadeMs = 0;  // travel time over the loop distance
  std::uint8_t eixos = 0;
  std::uint16_t tempoOcupacaoMs = 0;    // loop occupancy time
};

Quadro montarQuadroPassagem(const Passagem& p);
// Offsets 4-8 carry nothing the station reads; they are zero.
Quadro montarQuadroEvento(std::uint16_t mensagem, std::uint8_t codigo);
// Offsets 1-8 carry the board's own status (not read by the station): the
// message number, then the number of lanes and a supply voltage in tenths of a volt.
Quadro montarQuadroStatus(std::uint16_t mensagem, std::uint8_t faixas, std::uint16_t tensaoDecivolts);

// Whether the collector would record this passage (lane at most 8, both times non-zero).
bool passagemValida(const Passagem& p);

// Whether a byte may appear as line noise: never a frame type or the end
// mark, so noise can never be taken for the start of a frame.
bool byteDeRuido(std::uint8_t b);
