// The two statements that store what the base board reports.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "common/banco.h"
#include "common/erro.h"
#include "common/tempo.h"
#include "protocolo/quadro.h"

namespace estacao {

// Inserts a passage row. Without `recebidoEm` the database stamps
// `data_hora_registro` with its own clock; with it (a frame written late, after
// the database was unavailable) the row carries the receipt time as local
// "YYYY-MM-DD HH:MM:SS", so it falls in the sampling window of the passage.
Resultado<> inserirLeituraTrafego(Banco& banco, const LeituraTrafego& p, std::optional<Instante> recebidoEm = {});

// One record of a batch: a passage or an event, with the receipt time it
// carries (none: the database stamps it).
struct LinhaLote {
  bool passagem = true;
  LeituraTrafego leitura{};
  EventoPlaca evento{};
  std::optional<Instante> recebidoEm;
};

// Inserts the records in order: one multi-row INSERT for each run of passages
// or events (split into a few fixed sizes, so the server keeps a handful of
// prepared statements). Not a transaction by itself: the caller brackets it.
Resultado<> inserirLote(ExecutorSql& banco, std::span<const LinhaLote> linhas);

// "YYYY-MM-DD HH:MM:SS.mmm", local time: the DATETIME(3) form of the progress row.
std::string textoDataHoraMilissegundos(Instante t);

// Inserts an event row; `recebidoEm` as for passages.
Resultado<> inserirEvento(Banco& banco, const EventoPlaca& e, std::optional<Instante> recebidoEm = {});

// Whether an insert that failed with this error may succeed later unchanged:
// true for everything (lost or refused connection, server shutting down,
// missing table, locks...) except the server refusing the row's own values,
// which no retry can change.
bool falhaPassageira(const Erro& erro);

}  // namespace estacao
