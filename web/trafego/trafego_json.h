// The JSON of a day's and a week's traffic ("/api/trafego/dia",
// "/api/trafego/semana"), for the dashboard's traffic card and whatever else
// shows a day (keys listed in each function's comment).
#pragma once

#include <optional>
#include <string>

#include "common/banco.h"
#include "common/json_texto.h"
#include "web/trafego/trafego_dia.h"
#include "web/trafego/trafego_semana.h"

namespace estacao {

// The pieces every reply about a day is made of: a number or null when there
// is none, and a list of values as a JSON array.
Json opcional(const std::optional<int>& v);
template <class A>
Json lista(const A& a) {
  Json j = Json::array();
  for (const auto& v : a) j.push_back(v);
  return j;
}

// A day: "data", "tempo_amostra", "janelas" (window starts), "horas"
// ("00:00" to "23:00"), "percentis" ([15, 50, 85, 95]), "categorias"
// ({celula, id, descricao, comprimento_min_cm, comprimento_max_cm}),
// "bandas_velocidade", "faixas" (each lane), "todas" (every lane outside its
// failing windows), "total" (every vehicle), "deixado_de_fora" ({faixa,
// estados, janelas, veiculos} per lane left out somewhere) and
// "nota_qualidade" (a sentence saying what "todas" leaves out, "" when
// nothing). Each lane and total: "faixa", "veiculos", "sem_velocidade",
// "velocidade_media", "velocidade_p85", "comprimento_medio", "categorias",
// "velocidades", "por_janela", "velocidade_percentis" ({"p15", "p50",
// "p85", "p95"}), "por_hora" (24), "velocidade_percentis_por_hora" ({"p15":
// [24], ...}), "categorias_por_hora" (24 × 10); a lane also "falhas" (its
// states that day), "janelas_com_falha", "veiculos_em_falha",
// "falha_por_janela" and "falha_por_hora" ("" or the states, e.g.
// "tagarela"). Speeds in km/h (null without vehicles). Category texts come
// from `categorias_veiculo`; a failing read leaves them "" (and is logged).
Json trafegoDiaJson(Banco& banco, const TrafegoDia& dia);

// A lane's (or a total's) day as "/api/trafego/hoje" gives it: the first ten
// keys of a lane above ("faixa" to "por_janela").
Json faixaHojeJson(const TrafegoFaixa& f);

// A week: "dias", "faixas" ({faixa, por_dia, falha_por_dia,
// em_falha_por_dia}), "todas" and "total" (7 each).
Json trafegoSemanaJson(const TrafegoSemana& semana);

}  // namespace estacao
