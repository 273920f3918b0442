// The classic sample generator: by the clock instead of by windows of
// passages. At each window boundary (minute of the hour a multiple of N,
// within its first 10 seconds) every passage still pending before the
// boundary goes into one classic sample file, its row and per-passage marks.
#pragma once

#include <chrono>

#include <optional>

#include "common/banco.h"
#include "common/tempo.h"
#include "sampler/confirmacao_coletor.h"
#include "sampler/contexto.h"

namespace estacao {

namespace classico {

inline constexpr std::chrono::seconds kPausaVerificacao{5};
inline constexpr std::chrono::seconds kPausaAposAmostra{60};

// Whether `agora` is a boundary for windows of `minutos`: its local minute is
// a whole multiple of N and its second below 10.
bool ehFronteira(Instante agora, int minutos);

// Makes the sample of the boundary that ends at `fim`. Nothing is written
// when no passage counts. The passages are marked only after the file and its
// row are in place; a failure there is logged as "[ERRO]" and leaves them
// pending for the next boundary.
void processarJanela(const ContextoAmostrador& ctx, Instante fim, int minutos);

// What the clock loop keeps from one turn to the next.
struct EstadoClassico {
  ConfirmacaoColetor confirmacao;
  // A boundary reached whose sample waits for the collector's confirmation.
  std::optional<Instante> fimPendente;
};

// One turn of the clock loop: reads N and the collector's progress, checks
// the boundary rule on `relogio`'s time and, at a boundary, takes the whole
// minute as the window's end. The window is processed once the collector has
// confirmed that end (or its grace is over, with one "[AVISO]" line);
// meanwhile the turns go on every 5 s. A later boundary reached while one is
// still waiting replaces it: there is no lower bound, so the waiting
// boundary's passages go into the later sample. Returns how long to sleep
// before the next turn: 60 s after a sample made within its boundary's first
// seconds, so that none is processed twice; otherwise 5 s.
std::chrono::seconds verificarRelogio(const ContextoAmostrador& ctx, EstadoClassico& estado);

}  // namespace classico

}  // namespace estacao
