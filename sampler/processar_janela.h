// Settling one sampling window of the backlog walk: read and count its
// pending passages, then exactly one of
//   - no counted passage: an empty-window row ("vazio", already sent), unless
//     the window already has a row;
//   - the window already has a row: its pending passages are discarded as
//     orphan passages (consolidado 1, ignorado 1);
//   - otherwise: the sample file, its row, and the passages marked consolidated.
//
// A window is marked only after its sample is on disk and in the table: when a
// read it depends on, the directory, the file or the row fails, an "[ERRO]"
// line is logged and its passages stay pending for a later cycle. Passages
// without a speed (travel time 0 or below) are never counted; they are
// discarded together with the window's other passages.
#pragma once

#include "common/banco.h"
#include "common/tempo.h"
#include "sampler/contexto.h"

namespace estacao {

// Processes the window [inicio, fim) with window length `minutos`, writing
// under the context's samples directory; failures stay inside. The context's
// clock gives the sample's generation time.
void processarJanela(const ContextoAmostrador& ctx, Instante inicio, Instante fim, int minutos);

}  // namespace estacao
