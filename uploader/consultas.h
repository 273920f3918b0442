// The uploader's SQL, one statement per use, in one place.
#pragma once

#include <string_view>

namespace consultas {

inline constexpr std::string_view kIdEquipamento = "SELECT id_equipamento FROM configuracoes_sistema LIMIT 1";

inline constexpr std::string_view kURLCentral = "SELECT cdn_central FROM networks ORDER BY id ASC LIMIT 1";

// Events without a dictionary text are left out by the inner join: never
// sent, never marked, until retention removes them.
inline constexpr std::string_view kEventosPendentes =
    "SELECT e.id, e.codigo_evento, e.data_hora_registro, d.descricao "
    "FROM eventos_sistema e INNER JOIN dicionario_eventos d ON e.codigo_evento = d.codigo "
    "WHERE e.enviado_servidor = 0 LIMIT 100";

inline constexpr std::string_view kAmostrasPendentes =
    "SELECT id, nome_arquivo FROM amostras_geradas WHERE enviado_servidor = 0 LIMIT 8";

// Retention: everything created before the cut-off (one parameter).
inline constexpr std::string_view kArquivosAntigos = "SELECT nome_arquivo FROM amostras_geradas WHERE data_hora_criacao < ?";
inline constexpr std::string_view kApagarAmostrasAntigas = "DELETE FROM amostras_geradas WHERE data_hora_criacao < ?";
inline constexpr std::string_view kApagarPassagensAntigas = "DELETE FROM leituras_trafego WHERE data_hora_registro < ?";
inline constexpr std::string_view kApagarEventosAntigos = "DELETE FROM eventos_sistema WHERE data_hora_registro < ?";

}  // namespace consultas
