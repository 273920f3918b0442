// The collectors' SQL, one statement per use, in one place.
#pragma once

#include <string_view>

namespace estacao {

namespace consultas {

// One passage or event as it arrives: stamped by the server, or with the
// reception time as a last parameter when it was written late.
inline constexpr std::string_view kInserirPassagem =
    "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
    "tempo_ocupacao_ms) VALUES (?, ?, ?, ?, ?)";
inline constexpr std::string_view kInserirPassagemDatada =
    "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
    "tempo_ocupacao_ms, data_hora_registro) VALUES (?, ?, ?, ?, ?, ?)";
inline constexpr std::string_view kInserirEvento =
    "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (?, ?)";
inline constexpr std::string_view kInserirEventoDatado =
    "INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (?, ?, ?)";

// Batches: the prefix, then one row of placeholders per record, joined by
// ", ". A NULL time leaves the stamp to the server.
inline constexpr std::string_view kLotePassagens =
    "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, "
    "quantidade_eixos, tempo_ocupacao_ms, data_hora_registro) VALUES ";
inline constexpr std::string_view kLinhaLotePassagens = "(?, ?, ?, ?, ?, IFNULL(?, CURRENT_TIMESTAMP))";
inline constexpr std::string_view kLoteEventos =
    "INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES ";
inline constexpr std::string_view kLinhaLoteEventos = "(?, ?, IFNULL(?, CURRENT_TIMESTAMP))";

// The progress row (id 1) that the sample generators read: a batch and its
// progress are one transaction, which locks the row before anything else.
inline constexpr std::string_view kLerSequenciaGravada = "SELECT sequencia_gravada FROM progresso_coletor WHERE id = 1";
inline constexpr std::string_view kTravarSequenciaGravada =
    "SELECT sequencia_gravada FROM progresso_coletor WHERE id = 1 FOR UPDATE";
// Parameters: received-until mark, now, last sequence number written.
inline constexpr std::string_view kGravarProgressoComMarca =
    "INSERT INTO progresso_coletor (id, recebido_ate, atualizado_em, sequencia_gravada) VALUES (1, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE recebido_ate = VALUES(recebido_ate), atualizado_em = VALUES(atualizado_em), "
    "sequencia_gravada = VALUES(sequencia_gravada)";
inline constexpr std::string_view kGravarProgressoSemMarca =
    "INSERT INTO progresso_coletor (id, recebido_ate, atualizado_em, sequencia_gravada) VALUES (1, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE sequencia_gravada = VALUES(sequencia_gravada)";
// Parameters: received-until mark, now.
inline constexpr std::string_view kGravarMarca =
    "INSERT INTO progresso_coletor (id, recebido_ate, atualizado_em, sequencia_gravada) VALUES (1, ?, ?, 0) "
    "ON DUPLICATE KEY UPDATE recebido_ate = VALUES(recebido_ate), atualizado_em = VALUES(atualizado_em)";

// The shutdown request the site sets in the settings row.
inline constexpr std::string_view kLerPedidoDesligamento =
    "SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1";
inline constexpr std::string_view kLimparPedidoDesligamento =
    "UPDATE configuracoes_sistema SET solicita_desligamento = 0 WHERE id = 1";

// Lane health: which lanes are configured and active, each lane's newest
// passage (one lookup per lane on idx_leituras_faixa) and the states written
// before a restart. Parameter: the last lane (kFaixasPlaca).
inline constexpr std::string_view kFaixasConfiguradas =
    "SELECT numero_faixa, esta_ativa FROM faixas_configuracao WHERE numero_faixa BETWEEN 1 AND ?";
inline constexpr std::string_view kUltimaPassagemDeCadaFaixa =
    "SELECT numero_faixa, MAX(data_hora_registro) FROM leituras_trafego WHERE numero_faixa BETWEEN 1 AND ? "
    "GROUP BY numero_faixa";
inline constexpr std::string_view kSaudeFaixasAnterior =
    "SELECT numero_faixa, estado, desde FROM saude_faixas WHERE numero_faixa BETWEEN 1 AND ?";
// Parameters: lane, state, since, now.
inline constexpr std::string_view kGravarSaudeFaixa =
    "INSERT INTO saude_faixas (numero_faixa, estado, desde, atualizado_em) VALUES (?, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE estado = VALUES(estado), desde = VALUES(desde), atualizado_em = VALUES(atualizado_em)";
// The prefix, then the inactive lanes' numbers joined by ",", then ")".
inline constexpr std::string_view kApagarSaudeFaixas = "DELETE FROM saude_faixas WHERE numero_faixa IN (";

}  // namespace consultas

}  // namespace estacao
