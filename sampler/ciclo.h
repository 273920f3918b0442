// The sampler's backlog walk: every window from the one that holds the oldest
// unconsolidated passage up to, not including, the window in progress, as far
// as the collector has confirmed it (see confirmacao_coletor.h).
#pragma once

#include "common/banco.h"
#include "common/tempo.h"
#include "sampler/confirmacao_coletor.h"
#include "sampler/contexto.h"

namespace estacao {

// Pause between two cycles.
inline constexpr std::chrono::seconds kPausaCiclo{10};

// One cycle: reads N, takes the limit from the context's clock once, reads the
// collector's progress once into `confirmacao` (kept from cycle to cycle),
// and processes each window of the walk in order, logging "-> Processando
// Janela: DD/MM HH:MM até HH:MM" before each. The walk stops, silently, at the
// first window the collector has not confirmed yet; the next cycle resumes
// there. A window closed without the confirmation (grace over) is announced by
// one "[AVISO]" line after its "-> Processando Janela" line. Returns how many
// windows it walked.
int executarCiclo(const ContextoAmostrador& ctx, ConfirmacaoColetor& confirmacao);

}  // namespace estacao
