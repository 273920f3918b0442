/*
 * Builds the 10-byte frames the base board sends. Every builder starts from a zeroed array, puts
 * the type byte at offset 0, the big-endian message number at offsets 1-2 and its own fields after
 * that, and ends with the end mark at offset 9.
 */
#include "tools/quadros.h"

namespace {
// High byte first: 0x1234 written at pos 1 gives q[1] = 0x12 and q[2] = 0x34.
void escrever16(Quadro& q, size_t pos, std::uint16_t v) {
  q[pos] = static_cast<std::uint8_t>(v >> 8);
  q[pos + 1] = static_cast<std::uint8_t>(v & 0xFF);
}
}  // namespace

Quadro montarQuadroPassagem(const Passagem& p) {
  Quadro q{};
  q[0] = kTipoPassagem;
  escrever16(q, 1, p.mensagem);
  q[3] = p.faixa;
  escrever16(q, 4, p.tempoVelocidadeMs);
  q[6] = p.eixos;
  escrever16(q, 7, p.tempoOcupacaoMs);
  q[9] = kFimQuadro;
  return q;
}

Quadro montarQuadroEvento(std::uint16_t mensagem, std::uint8_t codigo) {
  Quadro q{};
  q[0] = kTipoEvento;
  escrever16(q, 1, mensagem);
  q[3] = codigo;
  q[9] = kFimQuadro;
  return q;
}

Quadro montarQuadroStatus(std::uint16_t mensagem, std::uint8_t faixas, std::uint16_t tensaoDecivolts) {
  Quadro q{};
  q[0] = kTipoStatus;
  escrever16(q, 1, mensagem);
  q[3] = faixas;
  escrever16(q, 4, tensaoDecivolts);
  q[9] = kFimQuadro;
  return q;
}

bool passagemValida(const Passagem& p) {
  return p.faixa <= 8 && p.tempoVelocidadeMs != 0 && p.tempoOcupacaoMs != 0;
}

bool byteDeRuido(std::uint8_t b) {
  return b != kTipoPassagem && b != kTipoEvento && b != kTipoStatus && b != kFimQuadro;
}
