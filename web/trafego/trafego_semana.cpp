/*
 * Builds the seven-day per-lane traffic summary that ends on `fim`. It works out the week's start,
 * loads failure intervals up to a limit and the configured lanes, then runs one per-minute passage
 * query. Its callback adds each count to the lane's day and the week totals, and checks the
 * count's window against that lane's failing windows, which are built lazily once per lane and
 * day. Finally each lane's per-window failure states for each day are OR-ed together, and lanes
 * are emitted in ascending order.
 */
#include "web/trafego/trafego_semana.h"

#include <algorithm>
#include <map>

#include "estacao/faixas.h"
#include "estacao/leituras_banco.h"
#include "web/site/consultas.h"
#include "web/trafego/trafego_dia.h"

namespace estacao {

static_assert(kFaixasPlaca == 8, "kPassagensPorMinutoDaSemana names the lanes 1 to 8");

Resultado<TrafegoSemana> calcularTrafegoSemana(Banco& banco, const std::string& fim, std::optional<Instante> agora) {
  TrafegoSemana s;
  // The week is inicio through fim inclusive, so inicio is six days before fim.
  const std::string inicio = diaSeguinte(fim, -(kDiasSemana - 1));
  for (int d = 0; d < kDiasSemana; ++d) s.dias.push_back(diaSeguinte(inicio, d));
  const auto base = segundosParede(inicio);
  if (!base || !segundosParede(fim)) return falha("data inválida: " + fim);
  // By default the limit is the end of fim's day. With agora it becomes agora plus one second,
  // clamped into the week, so an agora before the week gives base and open intervals end there.
  long long limite = *base + 86400LL * kDiasSemana;
  if (agora) {
    if (auto t = segundosParede(textoDataHora(*agora))) limite = std::clamp(*t + 1, *base, limite);
  }
  const std::string fimExclusivo = diaSeguinte(fim) + " 00:00:00";
  auto intervalos = lerIntervalosFalha(banco, inicio + " 00:00:00", textoSegundosParede(limite));
  if (!intervalos) return std::unexpected(intervalos.error());
  auto distancias = carregarDistancias(banco);
  if (!distancias) return std::unexpected(distancias.error());
  // n is the sample period in minutes, capped at 60, and porHora is ceil(60/n). For example, n=7
  // gives windows starting at 0,7,…,56, which is 9 per hour.
  const int n = std::min(lerTempoAmostra(banco), 60);
  const int porHora = (60 + n - 1) / n;

  std::map<int, SemanaFaixa> faixas;
  // Configured lanes appear even with no passages, and numbers outside 1..8 are ignored.
  for (const auto& [numero, _] : *distancias) {
    if (numero >= 1 && numero <= kFaixasPlaca) faixas[numero].faixa = numero;
  }
  // Each lane's failing windows, computed once per lane and day as met.
  std::map<std::pair<int, int>, std::vector<MascaraFalha>> falhas;
  auto falhasDe = [&](int faixa, int d) -> const std::vector<MascaraFalha>& {
    auto [it, nova] = falhas.try_emplace({faixa, d});
    if (nova) {
      std::vector<long long> limites;
      long long b = *base + 86400LL * d;
      for (int h = 0; h < 24; ++h) {
        for (int m = 0; m < 60; m += n) limites.push_back(b + h * 3600 + m * 60);
      }
      limites.push_back(b + 86400);
      it->second = falhasPorJanela(*intervalos, faixa, limites);
    }
    return it->second;
  };
  auto r = banco.consultar(consultas::kPassagensPorMinutoDaSemana,
                           {inicio + " 00:00:00", inicio + " 00:00:00", fimExclusivo},
                           [&](const Linha& l) {
                             int faixa = l.inteiro(0).value_or(0);
                             long long minuto = l.inteiro64(1).value_or(-1);
                             long long qtd = l.inteiro64(2).value_or(0);
                             // minuto counts minutes from inicio at midnight, and rows outside the
                             // week or the lane range are dropped.
                             if (faixa < 1 || faixa > kFaixasPlaca || minuto < 0 || minuto >= kDiasSemana * 1440) return;
                             const int d = static_cast<int>(minuto / 1440), mdia = static_cast<int>(minuto % 1440);
                             SemanaFaixa& f = faixas[faixa];
                             f.faixa = faixa;
                             const auto& m = falhasDe(faixa, d);
                             // For mdia=125 and n=15, the index is 2*4+5/15 = window 8, which
                             // covers 02:00–02:15.
                             const auto j = static_cast<size_t>((mdia / 60) * porHora + (mdia % 60) / n);
                             const auto dd = static_cast<size_t>(d);
                             f.porDia[dd] += qtd;
                             s.total[dd] += qtd;
                             // An index past the mask counts as not failing.
                             if (j < m.size() && m[j]) f.emFalhaPorDia[dd] += qtd;
                             else s.todas[dd] += qtd;
                           });
  if (!r) return std::unexpected(r.error());
  for (auto& [numero, f] : faixas) {
    for (int d = 0; d < kDiasSemana; ++d) {
      // This also fills days with no passages, since falhasDe builds missing entries on demand.
      for (MascaraFalha m : falhasDe(numero, d)) f.falhaPorDia[static_cast<size_t>(d)] |= m;
    }
    s.faixas.push_back(f);
  }
  return s;
}

}  // namespace estacao
