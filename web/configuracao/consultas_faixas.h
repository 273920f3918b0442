// The statements of the lanes page's set-up aids (all lanes at once, recent
// passages of a lane, the calibration of its loop distance).
#pragma once

#include <string_view>

namespace estacao::consultas {

// One lane's configured loop distance (none: the samplers' default).
inline constexpr std::string_view kDistanciaDaFaixa =
    "SELECT distancia_laco_cm FROM faixas_configuracao WHERE numero_faixa = ?";
// A lane's newest passages (lane, how many), newest first, on the
// (numero_faixa, data_hora_registro) index.
inline constexpr std::string_view kPassagensRecentesDaFaixa =
    "SELECT id, DATE_FORMAT(data_hora_registro, '%Y-%m-%d %H:%i:%s'), tempo_velocidade_ms, tempo_ocupacao_ms, "
    "quantidade_eixos FROM leituras_trafego WHERE numero_faixa = ? ORDER BY data_hora_registro DESC, id DESC LIMIT ?";
// One passage of one lane (id, lane).
inline constexpr std::string_view kPassagemDaFaixa =
    "SELECT tempo_velocidade_ms, tempo_ocupacao_ms FROM leituras_trafego WHERE id = ? AND numero_faixa = ?";

}  // namespace estacao::consultas
