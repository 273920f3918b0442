// The uploader's SQL, one statement per use, in one place.
#pragma once

#include <string_view>

namespace estacao {

namespace consultas {

inline constexpr std::string_view kURLCentral = "SELECT cdn_central FROM networks ORDER BY id ASC LIMIT 1";

// Events without a dictionary text are left out by the inner join: never
// sent, never marked, until retention removes them.
inline constexpr std::string_view kEventosPendentes =
    "SELECT e.id, e.codigo_evento, e.data_hora_registro, d.descricao "
    "FROM eventos_sistema e INNER JOIN dicionario_eventos d ON e.codigo_evento = d.codigo "
    "WHERE e.enviado_servidor = 0 LIMIT 100";

// Marks rows of one of the two delivered tables: fmt arguments table name and
// the id placeholders (listaMarcadores).
inline constexpr std::string_view kMarcarEnviados = "UPDATE {} SET enviado_servidor = 1 WHERE id IN ({})";

// Marking an item the delivery journal holds (uploader/diario.h): its id and
// the columns it was posted with.
inline constexpr std::string_view kMarcarEventoDoDiario =
    "UPDATE eventos_sistema SET enviado_servidor = 1 WHERE id = ? AND codigo_evento = ? AND data_hora_registro = ?";
inline constexpr std::string_view kMarcarAmostraDoDiario =
    "UPDATE amostras_geradas SET enviado_servidor = 1 WHERE id = ? AND nome_arquivo = ?";

inline constexpr std::string_view kAmostrasPendentes =
    "SELECT id, nome_arquivo FROM amostras_geradas WHERE enviado_servidor = 0 LIMIT 8";

// Retention: everything created before the cut-off (one parameter).
inline constexpr std::string_view kArquivosAntigos = "SELECT nome_arquivo FROM amostras_geradas WHERE data_hora_criacao < ?";
inline constexpr std::string_view kApagarAmostrasAntigas = "DELETE FROM amostras_geradas WHERE data_hora_criacao < ?";
inline constexpr std::string_view kApagarPassagensAntigas = "DELETE FROM leituras_trafego WHERE data_hora_registro < ?";
inline constexpr std::string_view kApagarEventosAntigos = "DELETE FROM eventos_sistema WHERE data_hora_registro < ?";

// The disk budget (uploader/disco.h).
inline constexpr std::string_view kBytesDaTabela =
    "SELECT DATA_LENGTH + INDEX_LENGTH, TABLE_ROWS FROM information_schema.TABLES "
    "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ?";
inline constexpr std::string_view kProjecaoVencida =
    "SELECT projetado_em IS NULL OR projetado_em < NOW() - INTERVAL 1 DAY FROM estado_disco WHERE id = 1";
inline constexpr std::string_view kPassagensDoUltimoDia =
    "SELECT COUNT(*) FROM leituras_trafego WHERE data_hora_registro >= NOW() - INTERVAL 1 DAY";
inline constexpr std::string_view kEventosDoUltimoDia =
    "SELECT COUNT(*) FROM eventos_sistema WHERE data_hora_registro >= NOW() - INTERVAL 1 DAY";
inline constexpr std::string_view kArquivosDoUltimoDia =
    "SELECT nome_arquivo FROM amostras_geradas WHERE data_hora_criacao >= NOW() - INTERVAL 1 DAY "
    "AND nome_arquivo <> 'vazio'";
inline constexpr std::string_view kRegistrarEvento = "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, ?)";
inline constexpr std::string_view kTempoAmostra = "SELECT tempo_amostra_minutos FROM configuracoes_sistema WHERE id = 1";
// The start of the oldest undelivered sample's window less N minutes (one parameter).
inline constexpr std::string_view kLimitePoda =
    "SELECT COALESCE(MIN(data_hora_janela) - INTERVAL ? MINUTE, '9999-12-31 23:59:59') "
    "FROM amostras_geradas WHERE enviado_servidor = 0";
// Oldest first, through the time index (limit, count).
inline constexpr std::string_view kPodarPassagens =
    "DELETE FROM leituras_trafego WHERE consolidado = 1 AND data_hora_registro < ? "
    "ORDER BY data_hora_registro LIMIT ?";
// A pruning within the last N minutes (one parameter): its space may still be
// on its way back to the file system.
inline constexpr std::string_view kPodaRecente =
    "SELECT COUNT(*) FROM eventos_sistema WHERE codigo_evento = 111 AND data_hora_registro >= NOW() - INTERVAL ? MINUTE";
// Whether any passage could be pruned before the limit (one parameter).
inline constexpr std::string_view kHaPassagemPodavel =
    "SELECT COUNT(*) FROM (SELECT 1 FROM leituras_trafego WHERE consolidado = 1 AND data_hora_registro < ? LIMIT 1) p";
inline constexpr std::string_view kEmAviso = "SELECT COALESCE(MAX(em_aviso), 0) FROM estado_disco WHERE id = 1";
inline constexpr std::string_view kGravarEstadoDisco =
    "INSERT INTO estado_disco (id, livre_dados_bytes, total_dados_bytes, livre_amostras_bytes, total_amostras_bytes, "
    "em_aviso, cheio, atualizado_em) VALUES (1, ?, ?, ?, ?, ?, ?, NOW()) ON DUPLICATE KEY UPDATE "
    "livre_dados_bytes = VALUES(livre_dados_bytes), total_dados_bytes = VALUES(total_dados_bytes), "
    "livre_amostras_bytes = VALUES(livre_amostras_bytes), total_amostras_bytes = VALUES(total_amostras_bytes), "
    "em_aviso = VALUES(em_aviso), cheio = VALUES(cheio), atualizado_em = VALUES(atualizado_em)";
inline constexpr std::string_view kGravarProjecao =
    "UPDATE estado_disco SET crescimento_dados_bytes = ?, crescimento_amostras_bytes = ?, dias_ate_cheio = ?, "
    "projetado_em = NOW() WHERE id = 1";

// Delivery health (uploader/saude_envio.h): the job's row, upserted after
// every run (tarefa, intervalo, success flag, failure flag, error text or
// NULL, failure flag, pending count). A NULL time or error keeps the stored one.
inline constexpr std::string_view kGravarSaudeEnvio =
    "INSERT INTO saude_envio (tarefa, intervalo_segundos, ultimo_sucesso, ultima_falha, erro, falhou, pendentes, "
    "atualizado_em) VALUES (?, ?, IF(?, NOW(), NULL), IF(?, NOW(), NULL), ?, ?, ?, NOW()) ON DUPLICATE KEY UPDATE "
    "intervalo_segundos = VALUES(intervalo_segundos), "
    "ultimo_sucesso = COALESCE(VALUES(ultimo_sucesso), ultimo_sucesso), "
    "ultima_falha = COALESCE(VALUES(ultima_falha), ultima_falha), erro = COALESCE(VALUES(erro), erro), "
    "falhou = VALUES(falhou), pendentes = VALUES(pendentes), atualizado_em = VALUES(atualizado_em)";
// Undelivered items as the jobs select them (through the delivery flag's index).
inline constexpr std::string_view kContarEventosPendentes =
    "SELECT COUNT(*) FROM eventos_sistema e INNER JOIN dicionario_eventos d ON e.codigo_evento = d.codigo "
    "WHERE e.enviado_servidor = 0";
inline constexpr std::string_view kContarAmostrasPendentes =
    "SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 0";

// The site's requests (uploader/pedidos_central.h).
inline constexpr std::string_view kPedidosNaoAtendidos =
    "SELECT id, acao, pedido_em < NOW() - INTERVAL 60 SECOND FROM pedidos_central "
    "WHERE atendido_em IS NULL ORDER BY id LIMIT 10";
inline constexpr std::string_view kAtenderPedido =
    "UPDATE pedidos_central SET atendido_em = NOW() WHERE id = ? AND atendido_em IS NULL";
inline constexpr std::string_view kExpirarPedido =
    "UPDATE pedidos_central SET atendido_em = NOW(), concluido_em = NOW(), resultado = '{\"expirado\":true}' "
    "WHERE id = ? AND atendido_em IS NULL";
inline constexpr std::string_view kConcluirPedido =
    "UPDATE pedidos_central SET concluido_em = NOW(), resultado = ? WHERE id = ?";
inline constexpr std::string_view kApagarPedidosAntigos =
    "DELETE FROM pedidos_central WHERE pedido_em < NOW() - INTERVAL 1 DAY";
inline constexpr std::string_view kSaudeDaTarefa = "SELECT falhou, erro FROM saude_envio WHERE tarefa = ?";

}  // namespace consultas

}  // namespace estacao
