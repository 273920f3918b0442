// The frame scanner shared by both collector programs, and the per-frame
// recording rules. What differs between the programs (the data-LED pulse, the
// debug lines, storing events of code 0) comes in through OpcoesColetor; where
// the records go comes in through DestinoRegistros.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/tempo.h"
#include "protocolo/quadro.h"

namespace estacao {

// Receives the passages and events accepted for storage, in arrival order,
// with the time the read that carried them ended.
class DestinoRegistros {
 public:
  virtual ~DestinoRegistros() = default;
  virtual void gravarPassagem(const LeituraTrafego& passagem, Instante recebidoEm) = 0;
  virtual void gravarEvento(const EventoPlaca& evento, Instante recebidoEm) = 0;
  // The receipt time of a read, taken before its frames are handed over, and
  // the end of that hand-over. A destination that reports how far it has
  // stored takes the time itself, so it never reports past a read in progress.
  virtual Instante abrirRecepcao() { return relogioSistema().agora(); }
  virtual void fecharRecepcao() {}
  // Around each read of the line, from before the read() call to the end of
  // its hand-over: a destination that keeps what is read at a stop waits for
  // the read under way, whose bytes may already be off the line.
  // iniciarLeitura() answers true once a stop is under way: the reader then
  // takes only what the line already holds, and ends the turn with
  // `linhaVazia` true when it found nothing more, so the destination knows
  // every byte received before the stop was handed over.
  virtual bool iniciarLeitura() { return false; }
  virtual void terminarLeitura(bool linhaVazia) { (void)linhaVazia; }
};

struct OpcoesColetor {
  // Called for every passage or event frame, before it is validated
  // (`collector`: the data-LED pulse). Empty: nothing is called.
  std::function<void()> aoReceberQuadro;
  // Log every passage frame and its rejection (`collector` with DEBUG_SERIAL
  // exactly "true", read once at start: ConfiguracaoColetor::depuracaoSerial).
  bool depuracaoSerial = false;
  // Store events of code 0 too (`collector-basic`); otherwise they are dropped.
  bool guardarEventoZero = false;
};

// Consumes every complete frame at the front of `pendentes` and every byte
// that cannot start one; a frame is a type byte '?', '!' or '$' whose byte at
// offset 9 is '@'. Passages and events are handed to salvarLeituraTrafego and
// salvarEvento, status frames are dropped, other bytes are dropped one at a
// time. Leaves the unconsumed tail (at most 9 bytes) in `pendentes`.
void processarPacotes(std::vector<std::uint8_t>& pendentes, DestinoRegistros& destino, const OpcoesColetor& opcoes,
                      Instante recebidoEm);

// One passage frame (10 bytes): the debug lines when enabled, then the
// validity rule; a valid passage goes to the destination.
void salvarLeituraTrafego(std::span<const std::uint8_t, kTamanhoQuadro> quadro, DestinoRegistros& destino,
                          const OpcoesColetor& opcoes, Instante recebidoEm);

// One event frame (10 bytes): goes to the destination unless its code is 0 and
// the options drop such events.
void salvarEvento(std::span<const std::uint8_t, kTamanhoQuadro> quadro, DestinoRegistros& destino,
                  const OpcoesColetor& opcoes, Instante recebidoEm);

}  // namespace estacao
