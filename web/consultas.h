// The site's SQL, one statement per use, in one place. The tables the site
// creates itself come from sql/web.sql (web/esquema_web.h).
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

// Dashboard.
inline constexpr std::string_view kUltimaAmostra =
    "SELECT data_hora_janela, nome_arquivo, enviado_servidor FROM amostras_geradas "
    "ORDER BY data_hora_janela DESC LIMIT 1";
inline constexpr std::string_view kFaixasAtivas =
    "SELECT numero_faixa, esta_ativa FROM faixas_configuracao WHERE numero_faixa BETWEEN 1 AND 8";
// Grouped on the (numero_faixa, data_hora_registro) index: the newest
// passage of each lane is one index lookup.
inline constexpr std::string_view kUltimaPassagemPorFaixa =
    "SELECT numero_faixa, MAX(data_hora_registro) FROM leituras_trafego "
    "WHERE numero_faixa BETWEEN 1 AND 8 GROUP BY numero_faixa";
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

}  // namespace consultas

}  // namespace estacao
