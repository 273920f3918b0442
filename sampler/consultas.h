// The statements both sample generators send, in one place so the benchmark
// of the bare database work runs exactly the same text (the station's settings
// they read with the site are in estacao/consultas.h).
#pragma once

#include <string_view>

namespace estacao {

namespace consultas {

inline constexpr std::string_view kPrimeiraPendente =
    "SELECT data_hora_registro FROM leituras_trafego WHERE consolidado = 0 ORDER BY data_hora_registro ASC LIMIT 1";
// Window passages: bounds as local "YYYY-MM-DD HH:MM:SS", start inclusive, end exclusive.
// The flag is compared as "consolidado + 0" on purpose: with a plain
// "consolidado = 0" the server may choose a lookup by the flag alone, which
// walks every pending passage of the backlog for each window (a walk that
// grows with the square of the backlog); this way only the window's time range
// is read.
inline constexpr std::string_view kPassagensDaJanela =
    "SELECT id, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms FROM leituras_trafego "
    "WHERE data_hora_registro >= ? AND data_hora_registro < ? AND consolidado + 0 = 0";
// Every pending passage before the given end (the classic generator has no lower bound).
inline constexpr std::string_view kPassagensAte =
    "SELECT id, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms FROM leituras_trafego "
    "WHERE consolidado = 0 AND data_hora_registro < ?";
inline constexpr std::string_view kContarAmostras = "SELECT COUNT(id) FROM amostras_geradas WHERE data_hora_janela = ?";
inline constexpr std::string_view kInserirAmostra =
    "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES (?, ?)";
inline constexpr std::string_view kInserirVazia =
    "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES (?, ?, ?)";

// Bulk updates: the prefix, then one "?" per id, then ")".
inline constexpr std::string_view kConsolidarLote = "UPDATE leituras_trafego SET consolidado = 1, ignorado = 0 WHERE id IN (";
inline constexpr std::string_view kDescartarLote = "UPDATE leituras_trafego SET consolidado = 1, ignorado = 1 WHERE id IN (";

// One statement per passage (classic generator).
inline constexpr std::string_view kConsolidarUma = "UPDATE leituras_trafego SET consolidado = 1 WHERE id = ?";
inline constexpr std::string_view kDescartarUma = "UPDATE leituras_trafego SET consolidado = 1, ignorado = 1 WHERE id = ?";

// The collector's progress row (see confirmacao_coletor.h).
inline constexpr std::string_view kLerProgresso =
    "SELECT recebido_ate, atualizado_em, sequencia_gravada FROM progresso_coletor WHERE id = 1";

}  // namespace consultas

}  // namespace estacao
