// The live page's SQL (its reader's statements), in one place.
#pragma once

#include <string_view>

namespace estacao::consultas {

// Where the reader starts: the newest id (0 on an empty table). Also read
// with the health: an id below the last one read means the table was
// emptied (its numbering starts again).
inline constexpr std::string_view kMaiorIdPassagem = "SELECT COALESCE(MAX(id), 0) FROM leituras_trafego";
// The passages of the newest bins, for the diagnostics of a reader that
// starts: from the start of the previous bin up to the id it starts at
// (through the date index). Parameters: start, last id, how many at most.
inline constexpr std::string_view kPassagensRecentes =
    "SELECT numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro FROM leituras_trafego "
    "WHERE data_hora_registro >= ? AND id <= ? ORDER BY id LIMIT ?";
// The passages stored since the last read, along the primary key: the
// collector writes them in one transaction after another from one
// connection, so ids grow in commit order. Parameters: last id read, how many at most.
inline constexpr std::string_view kPassagensDesde =
    "SELECT id, id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, "
    "data_hora_registro FROM leituras_trafego WHERE id > ? ORDER BY id LIMIT ?";

}  // namespace estacao::consultas
