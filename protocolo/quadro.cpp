/*
 * Reads and builds the base board's 10-byte frames. Every builder starts from quadroVazio, which
 * sets the type, the message number and the end mark, then fills its fields with escreverPalavra;
 * the readers take them back with palavra, so both directions share one big-endian layout.
 */
#include "protocolo/quadro.h"

namespace estacao {

namespace {
std::uint16_t palavra(std::span<const std::uint8_t, kTamanhoQuadro> q, std::size_t i) {
  // The high byte comes first: bytes 0x01, 0x2C read as 300.
  return static_cast<std::uint16_t>((q[i] << 8) | q[i + 1]);
}

void escreverPalavra(Quadro& q, std::size_t i, std::uint16_t v) {
  q[i] = static_cast<std::uint8_t>(v >> 8);
  q[i + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// Any offset a builder does not set stays zero.
Quadro quadroVazio(std::uint8_t tipo, std::uint16_t mensagem) {
  Quadro q{};
  q[0] = tipo;
  escreverPalavra(q, 1, mensagem);
  q[kTamanhoQuadro - 1] = kMarcaFim;
  return q;
}
}  // namespace

LeituraTrafego lerPassagem(std::span<const std::uint8_t, kTamanhoQuadro> q) {
  return LeituraTrafego{palavra(q, 1), q[3], palavra(q, 4), q[6], palavra(q, 7)};
}

EventoPlaca lerEvento(std::span<const std::uint8_t, kTamanhoQuadro> q) { return EventoPlaca{palavra(q, 1), q[3]}; }

Quadro montarQuadroPassagem(const LeituraTrafego& p) {
  Quadro q = quadroVazio(kTipoPassagem, p.mensagem);
  q[3] = p.faixa;
  escreverPalavra(q, 4, p.tempoVelocidadeMs);
  q[6] = p.eixos;
  escreverPalavra(q, 7, p.tempoOcupacaoMs);
  return q;
}

Quadro montarQuadroEvento(const EventoPlaca& e) {
  Quadro q = quadroVazio(kTipoEvento, e.mensagem);
  // Only the low byte of the code is kept, so code 0x01F4 writes 0xF4.
  q[3] = static_cast<std::uint8_t>(e.codigo);
  return q;
}

Quadro montarQuadroEstado(std::uint16_t mensagem, std::uint8_t faixas, std::uint16_t tensaoDecivolts) {
  Quadro q = quadroVazio(kTipoEstado, mensagem);
  q[3] = faixas;
  escreverPalavra(q, 4, tensaoDecivolts);
  return q;
}

}  // namespace estacao
