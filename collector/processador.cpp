/*
 * Walks the byte buffer of a read, recognising 10-byte frames by their type byte and end mark and
 * sliding one byte at a time over noise. Each passage or event frame is decoded and filtered here,
 * then handed to the destination with the receipt time of the read that carried it. The consumed
 * prefix is erased only once, after the scan.
 */
#include "collector/processador.h"

#include "collector/hexadecimal.h"

#include "common/log.h"
#include "protocolo/validade.h"

namespace estacao {

void processarPacotes(std::vector<std::uint8_t>& pendentes, DestinoRegistros& destino, const OpcoesColetor& opcoes,
                      Instante recebidoEm) {
  std::size_t i = 0;
  // `i` only grows while at least 10 bytes remain, so the subtraction never wraps. With 23 bytes
  // holding frames at 0 and 10, `i` ends at 20 and 3 bytes stay for the next read.
  while (pendentes.size() - i >= kTamanhoQuadro) {
    std::uint8_t tipo = pendentes[i];
    // Without a checksum, any '?', '!' or '$' followed by '@' nine bytes later is taken as a
    // frame, even inside noise.
    bool quadro = tipoDeQuadro(tipo) && pendentes[i + kTamanhoQuadro - 1] == kMarcaFim;
    if (!quadro) {
      ++i;  // resynchronise one byte at a time
      continue;
    }
    std::span<const std::uint8_t, kTamanhoQuadro> bytes(pendentes.data() + i, kTamanhoQuadro);
    if (tipo == kTipoPassagem) {
      if (opcoes.aoReceberQuadro) opcoes.aoReceberQuadro();
      salvarLeituraTrafego(bytes, destino, opcoes, recebidoEm);
    } else if (tipo == kTipoEvento) {
      if (opcoes.aoReceberQuadro) opcoes.aoReceberQuadro();
      salvarEvento(bytes, destino, opcoes, recebidoEm);
    }
    // A status frame '$' matches neither branch and is skipped whole.
    i += kTamanhoQuadro;
  }
  pendentes.erase(pendentes.begin(), pendentes.begin() + static_cast<std::ptrdiff_t>(i));
}

void salvarLeituraTrafego(std::span<const std::uint8_t, kTamanhoQuadro> quadro, DestinoRegistros& destino,
                          const OpcoesColetor& opcoes, Instante recebidoEm) {
  LeituraTrafego p = lerPassagem(quadro);
  bool depurar = opcoes.depuracaoSerial;
  if (depurar) {
    logf("[DEBUG SERIAL] Passagem Recebida -> Faixa: {} | tVel_ms: {} | tOcup_ms: {} | Hex Raw: {}", p.faixa,
         p.tempoVelocidadeMs, p.tempoOcupacaoMs, textoHexadecimal(quadro));
  }
  if (!passagemValida(p)) {
    if (depurar) escreverLog("[DEBUG DESCARTADO] Pacote ignorado pelas regras do IF.");
    return;
  }
  destino.gravarPassagem(p, recebidoEm);
}

void salvarEvento(std::span<const std::uint8_t, kTamanhoQuadro> quadro, DestinoRegistros& destino,
                  const OpcoesColetor& opcoes, Instante recebidoEm) {
  EventoPlaca e = lerEvento(quadro);
  // Decides on the code alone: the message number plays no part in dropping an event.
  if (e.codigo == 0 && !opcoes.guardarEventoZero) return;
  destino.gravarEvento(e, recebidoEm);
}

}  // namespace estacao
