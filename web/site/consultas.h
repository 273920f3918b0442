// The site's SQL, one statement per use, in one place. The tables the site
// creates itself come from sql/web.sql (web/site/esquema_web.h).
#pragma once

#include <string_view>

namespace estacao {

namespace consultas {

// Start-up: the administrator account and the first network row, seeded only
// into empty tables.
inline constexpr std::string_view kContarUsuarios = "SELECT COUNT(*) FROM usuarios";
inline constexpr std::string_view kInserirUsuario =
    "INSERT INTO usuarios (nome, login, senha, nivel) VALUES (?, ?, ?, ?)";
inline constexpr std::string_view kContarRedes = "SELECT COUNT(*) FROM networks";
inline constexpr std::string_view kInserirRede =
    "INSERT INTO networks (ip, netmask, gateway, cdn_central) VALUES (?, ?, ?, ?)";

// Login: the account by its login name.
inline constexpr std::string_view kUsuarioPorLogin = "SELECT id, senha FROM usuarios WHERE login = ?";
// A login name as the comparison above folds it (the connection's utf8mb4
// collation, utf8mb4_general_ci): the hex text of its weights, so that
// "ÄDMÏN", "admın" and "Admin" give one text. Trailing blanks, which the
// comparison ignores, are removed by the caller.
inline constexpr std::string_view kPesosDoLogin =
    "SELECT HEX(WEIGHT_STRING(CONVERT(? USING utf8mb4) COLLATE utf8mb4_general_ci))";

// Dashboard.
inline constexpr std::string_view kUltimaAmostra =
    "SELECT data_hora_janela, nome_arquivo, enviado_servidor FROM amostras_geradas "
    "ORDER BY data_hora_janela DESC LIMIT 1";
// The lanes' queries below take the last lane (kFaixasPlaca) as their last parameter.
inline constexpr std::string_view kFaixasAtivas =
    "SELECT numero_faixa, esta_ativa FROM faixas_configuracao WHERE numero_faixa BETWEEN 1 AND ?";
// Grouped on the (numero_faixa, data_hora_registro) index: the newest
// passage of each lane is one index lookup.
inline constexpr std::string_view kUltimaPassagemPorFaixa =
    "SELECT numero_faixa, MAX(data_hora_registro) FROM leituras_trafego "
    "WHERE numero_faixa BETWEEN 1 AND ? GROUP BY numero_faixa";
// The uploader's last disk check (one row, id 1).
inline constexpr std::string_view kLerEstadoDisco =
    "SELECT cheio, dias_ate_cheio, COALESCE(crescimento_dados_bytes, 0) + COALESCE(crescimento_amostras_bytes, 0), "
    "crescimento_dados_bytes IS NULL, atualizado_em FROM estado_disco WHERE id = 1";

// Samples: one page between two local times; parameters start, end, how many
// rows (a page and one more), offset.
inline constexpr std::string_view kPaginaAmostras =
    "SELECT data_hora_janela, nome_arquivo, enviado_servidor FROM amostras_geradas "
    "WHERE data_hora_janela BETWEEN ? AND ? ORDER BY data_hora_janela DESC LIMIT ? OFFSET ?";

// Lanes.
inline constexpr std::string_view kListarFaixas =
    "SELECT numero_faixa, esta_ativa, distancia_laco_cm, faixa_virtual, sentido_fluxo "
    "FROM faixas_configuracao ORDER BY numero_faixa ASC";
// One statement creates or updates the lane (numero_faixa is the key), so
// saves of the same new lane that overlap cannot both try to create it.
inline constexpr std::string_view kGravarFaixa =
    "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm, faixa_virtual, sentido_fluxo) "
    "VALUES (?, ?, ?, ?, ?) ON DUPLICATE KEY UPDATE esta_ativa=VALUES(esta_ativa), "
    "distancia_laco_cm=VALUES(distancia_laco_cm), faixa_virtual=VALUES(faixa_virtual), "
    "sentido_fluxo=VALUES(sentido_fluxo)";
inline constexpr std::string_view kFaixaPorNumero = "SELECT numero_faixa FROM faixas_configuracao WHERE numero_faixa = ?";

// General settings (the settings row, id 1).
inline constexpr std::string_view kLerConfiguracaoGeral =
    "SELECT id_equipamento, tempo_amostra_minutos, alarme_porta_segundos, usa_piezo "
    "FROM configuracoes_sistema WHERE id = 1";
inline constexpr std::string_view kGravarConfiguracaoGeral =
    "UPDATE configuracoes_sistema SET id_equipamento = ?, tempo_amostra_minutos = ?, "
    "alarme_porta_segundos = ?, usa_piezo = ? WHERE id = 1";

// Network: the first networks row (lowest id) and the equipment number.
inline constexpr std::string_view kPrimeiraRede =
    "SELECT id, ip, netmask, gateway, cdn_central FROM networks ORDER BY id ASC LIMIT 1";
inline constexpr std::string_view kIdPrimeiraRede = "SELECT id FROM networks ORDER BY id ASC LIMIT 1";
// The first row in one statement: updated when it exists, created as id 1
// when the table is empty. A statement that reads the lowest id and writes it
// cannot be split by another save, so no second row appears.
inline constexpr std::string_view kGravarPrimeiraRede =
    "INSERT INTO networks (id, ip, netmask, gateway, cdn_central) "
    "SELECT COALESCE(MIN(id), 1), ?, ?, ?, ? FROM networks "
    "ON DUPLICATE KEY UPDATE ip=VALUES(ip), netmask=VALUES(netmask), gateway=VALUES(gateway), "
    "cdn_central=VALUES(cdn_central)";
inline constexpr std::string_view kGravarIdEquipamento = "UPDATE configuracoes_sistema SET id_equipamento = ? WHERE id = 1";

// System actions: the event each one records (codes 104, 101, 102), the
// shutdown request the collector watches, and the tables each clean-up empties.
inline constexpr std::string_view kEventoReinicio =
    "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 104)";
inline constexpr std::string_view kEventoLimpezaAmostras =
    "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 101)";
inline constexpr std::string_view kEventoLimpezaOcorrencias =
    "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 102)";
inline constexpr std::string_view kPedirDesligamento =
    "UPDATE configuracoes_sistema SET solicita_desligamento = 1 WHERE id = 1";
inline constexpr std::string_view kEsvaziarAmostras = "TRUNCATE TABLE amostras_geradas";
inline constexpr std::string_view kEsvaziarPassagens = "TRUNCATE TABLE leituras_trafego";
inline constexpr std::string_view kEsvaziarEventos = "TRUNCATE TABLE eventos_sistema";

// Station facts: the newest passage, the collector's progress row and the
// uploader's disk projection (rows id 1).
inline constexpr std::string_view kUltimaPassagem = "SELECT MAX(data_hora_registro) FROM leituras_trafego";
inline constexpr std::string_view kColetorAtualizadoEm = "SELECT atualizado_em FROM progresso_coletor WHERE id = 1";
inline constexpr std::string_view kDiasAteCheio = "SELECT dias_ate_cheio FROM estado_disco WHERE id = 1";

// Password change: the account by id, then its new hash (hash, id).
inline constexpr std::string_view kSenhaDoUsuario = "SELECT login, senha FROM usuarios WHERE id = ?";
inline constexpr std::string_view kGravarSenha = "UPDATE usuarios SET senha = ? WHERE id = ?";

// Events: one page of a period, newest first. Parameters: start, end, code
// twice and delivery flag twice (-1: no filter), how many rows (a page and one
// more), offset. Events without a dictionary text still show (left join).
inline constexpr std::string_view kBuscaOcorrencias =
    "SELECT e.id, e.data_hora_registro, e.codigo_evento, d.descricao, e.enviado_servidor "
    "FROM eventos_sistema e LEFT JOIN dicionario_eventos d ON d.codigo = e.codigo_evento "
    "WHERE e.data_hora_registro BETWEEN ? AND ? AND (? < 0 OR e.codigo_evento = ?) "
    "AND (? < 0 OR e.enviado_servidor = ?) "
    "ORDER BY e.data_hora_registro DESC, e.id DESC LIMIT ? OFFSET ?";
inline constexpr std::string_view kTiposOcorrencia = "SELECT codigo, descricao FROM dicionario_eventos ORDER BY codigo";

// Delivery health: one row per uploader job, the usual three first; the last
// column says whether nothing was delivered for more than twice the interval,
// on the database's clock.
inline constexpr std::string_view kSaudeEnvio =
    "SELECT tarefa, intervalo_segundos, ultimo_sucesso, ultima_falha, erro, falhou, pendentes, atualizado_em, "
    "ultimo_sucesso IS NULL OR ultimo_sucesso < NOW() - INTERVAL 2 * intervalo_segundos SECOND "
    "FROM saude_envio ORDER BY FIELD(tarefa, 'amostras', 'eventos', 'status') DESC, tarefa";

// Lane health: the collector's rows, and the base board's newest loop event
// (codes 2 and 3) with its description.
inline constexpr std::string_view kLerSaudeFaixas =
    "SELECT numero_faixa, estado, desde, atualizado_em FROM saude_faixas WHERE numero_faixa BETWEEN 1 AND ?";
inline constexpr std::string_view kUltimoEventoLaco =
    "SELECT e.codigo_evento, COALESCE(d.descricao, ''), e.data_hora_registro FROM eventos_sistema e "
    "LEFT JOIN dicionario_eventos d ON d.codigo = e.codigo_evento WHERE e.codigo_evento IN (2, 3) "
    "ORDER BY e.id DESC LIMIT 1";

// A week's passages per lane and minute (minutes from the week's start),
// counted on the (numero_faixa, data_hora_registro) index alone, one range
// per lane (a range over the lane numbers would walk the whole index): week
// start, week start, end (excluded). The lanes are those of kFaixasPlaca.
inline constexpr std::string_view kPassagensPorMinutoDaSemana =
    "SELECT numero_faixa, TIMESTAMPDIFF(MINUTE, ?, data_hora_registro) AS minuto, COUNT(*) "
    "FROM leituras_trafego FORCE INDEX (idx_leituras_faixa) "
    "WHERE numero_faixa IN (1, 2, 3, 4, 5, 6, 7, 8) AND data_hora_registro >= ? AND data_hora_registro < ? "
    "GROUP BY numero_faixa, minuto";
// The oldest stored passage (the date picker's first day).
inline constexpr std::string_view kPrimeiraPassagem =
    "SELECT DATE_FORMAT(MIN(data_hora_registro), '%Y-%m-%d') FROM leituras_trafego";
// Any day's traffic read along the primary key: the day's extent in ids from
// the date index alone (first and last second of the day), then the rows of
// that id range (first id, last id, first and last second, last lane), in
// the table's own order. Passages are stored in time order, so the range
// holds the day and little else, and no row is looked up through the date
// index one by one.
inline constexpr std::string_view kExtensaoDoDia =
    "SELECT COALESCE(MIN(id), 0), COALESCE(MAX(id), -1) FROM leituras_trafego WHERE data_hora_registro BETWEEN ? AND ?";
inline constexpr std::string_view kPassagensDoDiaPorId =
    "SELECT id, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, "
    "TIME_TO_SEC(data_hora_registro) FROM leituras_trafego FORCE INDEX (PRIMARY) "
    "WHERE id BETWEEN ? AND ? AND data_hora_registro BETWEEN ? AND ? AND numero_faixa BETWEEN 1 AND ?";
// Category texts: by id for labels, and in cell order for table headers.
inline constexpr std::string_view kDescricoesCategorias = "SELECT id, descricao FROM categorias_veiculo";
inline constexpr std::string_view kNomesCategorias = "SELECT descricao FROM categorias_veiculo ORDER BY id";

// Sample files: whether a name is a recorded sample.
inline constexpr std::string_view kContarAmostraPorNome = "SELECT COUNT(*) FROM amostras_geradas WHERE nome_arquivo = ?";

// Exports, read in batches. Windows by the keyset (time, id): period start,
// end, the last window sent twice, its id, batch size.
inline constexpr std::string_view kJanelasDaExportacao =
    "SELECT id, DATE_FORMAT(data_hora_janela, '%Y-%m-%d %H:%i:%s'), nome_arquivo FROM amostras_geradas "
    "WHERE data_hora_janela BETWEEN ? AND ? AND nome_arquivo <> 'vazio' "
    "AND (data_hora_janela > ? OR (data_hora_janela = ? AND id > ?)) "
    "ORDER BY data_hora_janela, id LIMIT ?";
// Passages: the period's extent in ids through the date index (start, end),
// then batches along the primary key (last id sent, highest id, start, end,
// batch size).
inline constexpr std::string_view kExtensaoPassagens =
    "SELECT COUNT(*), COALESCE(MIN(id), 0), COALESCE(MAX(id), 0) FROM leituras_trafego "
    "WHERE data_hora_registro BETWEEN ? AND ?";
inline constexpr std::string_view kPassagensDaExportacao =
    "SELECT id, DATE_FORMAT(data_hora_registro, '%Y-%m-%d %H:%i:%s'), numero_faixa, tempo_velocidade_ms, "
    "quantidade_eixos, tempo_ocupacao_ms FROM leituras_trafego "
    "WHERE id > ? AND id <= ? AND data_hora_registro BETWEEN ? AND ? ORDER BY id LIMIT ?";
// The spreadsheet export's windows: as kJanelasDaExportacao, the windows
// without passages ("vazio") included, since their lanes are rows of zeros.
inline constexpr std::string_view kJanelasDaPlanilha =
    "SELECT id, DATE_FORMAT(data_hora_janela, '%Y-%m-%d %H:%i:%s'), nome_arquivo FROM amostras_geradas "
    "WHERE data_hora_janela BETWEEN ? AND ? "
    "AND (data_hora_janela > ? OR (data_hora_janela = ? AND id > ?)) "
    "ORDER BY data_hora_janela, id LIMIT ?";
// The daily report: the lane-health events (codes 200 to 295) from the day
// before the day's start (so a state begun then is known) to the day's end;
// parameters the day's first and last second.
inline constexpr std::string_view kEventosSaudeDoRelatorio =
    "SELECT codigo_evento, DATE_FORMAT(data_hora_registro, '%Y-%m-%d %H:%i:%s') FROM eventos_sistema "
    "WHERE data_hora_registro BETWEEN TIMESTAMP(?) - INTERVAL 1 DAY AND ? AND codigo_evento BETWEEN 200 AND 295 "
    "ORDER BY data_hora_registro, id";
// The station's place (row id 1), read and written by the report page.
inline constexpr std::string_view kLerLocalEstacao =
    "SELECT rodovia, km, municipio, uf, sentidos FROM local_estacao WHERE id = 1";
inline constexpr std::string_view kGravarLocalEstacao =
    "INSERT INTO local_estacao (id, rodovia, km, municipio, uf, sentidos) VALUES (1, ?, ?, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE rodovia=VALUES(rodovia), km=VALUES(km), municipio=VALUES(municipio), uf=VALUES(uf), "
    "sentidos=VALUES(sentidos)";
inline constexpr std::string_view kNumeroEquipamento = "SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1";
// Categories in matching order with their texts, for the spreadsheet's headers.
inline constexpr std::string_view kCategoriasComNomes =
    "SELECT id, descricao, comprimento_min_cm, comprimento_max_cm FROM categorias_veiculo ORDER BY id";

}  // namespace consultas

}  // namespace estacao
