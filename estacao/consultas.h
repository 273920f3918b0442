// The statements that read the station's settings the rules take (window
// length, loop distances, categories), shared by the sample generators and
// the site.
#pragma once

#include <string_view>

namespace estacao {

namespace consultas {

inline constexpr std::string_view kTempoAmostra = "SELECT tempo_amostra_minutos FROM configuracoes_sistema WHERE id = 1";
inline constexpr std::string_view kDistancias = "SELECT numero_faixa, distancia_laco_cm FROM faixas_configuracao";
inline constexpr std::string_view kCategorias =
    "SELECT id, comprimento_min_cm, comprimento_max_cm, valida_eixos FROM categorias_veiculo ORDER BY id ASC";

}  // namespace consultas

}  // namespace estacao
