// The station's disk budget, run by the uploader every five minutes.
//
// Each run measures the free space of the database's data directory and of
// the samples directory (estacao/espaco_disco.h) and keeps the row of
// `estado_disco` current. Once a day it also works out the daily growth and
// the days left until the card is full, and logs them.
//
// Below the warning share (DISCO_AVISO_PCT, 15 %) it records event 110 once,
// when free space falls under the line (again only after it has been above
// it). Below the cleaning share (DISCO_LIMPEZA_PCT, 5 %) it deletes the
// oldest passages that are consolidated and whose window's sample was
// delivered, in batches of 5 000 rows and at most 1 000 000 a run, enough to
// bring the free share one point above the cleaning line, and records event
// 111. It never deletes samples, events or unconsolidated passages. A card
// below the cleaning line with nothing left to delete is "cheio".
//
// Deleted rows give their space back to the file system only once the
// server has purged them and written their pages out, which on a busy or slow
// card takes minutes. So for kEsperaEspacoPodaMin minutes after a pruning
// (its event 111) the job prunes nothing more: it logs that it waits for that
// space, and the card does not count as full while something could still be
// pruned. Counting goes on meanwhile; what the server cannot store waits in
// the collector's spool.
#pragma once

#include <cstdint>
#include <string>

#include "common/banco.h"
#include "estacao/espaco_disco.h"
#include "uploader/contexto.h"

namespace estacao {

inline constexpr int kEventoDiscoAviso = 110;
inline constexpr int kEventoDiscoLimpeza = 111;
inline constexpr int kEsperaEspacoPodaMin = 15;

// The scheduled job: measures, warns, prunes and updates `estado_disco`,
// with the context's pool, samples directory and disk settings.
void vigiarDisco(const ContextoUploader& ctx);

// The newest date-time before which every consolidated passage may go: the
// start of the oldest undelivered sample's window less one window length
// (the classic generator names windows by their end), or far in the future
// when every sample was delivered.
Resultado<std::string> limitePoda(Banco& banco);

// Deletes up to `maximo` of the oldest prunable passages, `lote` at a time;
// returns how many went. Stops at the first failing batch (what went before
// stays deleted) or when a batch finds fewer rows than it asked for.
Resultado<std::uint64_t> podarPassagens(Banco& banco, std::uint64_t maximo, std::uint64_t lote = 5000);

}  // namespace estacao
