/*
 * Computes a day's traffic in one pass over its passages. Each row is placed in its lane's
 * sampling window and hour, classified, and added to its lane and to `total`, and to `todas` only
 * when that lane's window is not flagged as failing. Lanes are created on first use through
 * faixaDe, which also works out their failure masks from the intervals read before the scan. After
 * the scan each lane's records and speeds are merged into `total`, and concluir turns each
 * accumulation into means and percentiles.
 */
#include "web/trafego/trafego_dia.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "estacao/faixas.h"
#include "estacao/leituras_banco.h"
#include "estacao/janela.h"
#include "web/site/consultas.h"

namespace estacao {

namespace {

// Windows of N minutes start at the hour plus multiples of N; with an N that
// does not divide 60 the last window of each hour is shorter.
int janelasPorHora(int minutos) { return (60 + minutos - 1) / minutos; }

std::vector<std::string> rotulosJanelas(int minutos) {
  std::vector<std::string> r;
  for (int h = 0; h < 24; ++h) {
    // With 7 minutes an hour gets starts 00, 07, ..., 56: nine windows, matching janelasPorHora,
    // the last one four minutes long.
    for (int m = 0; m < 60; m += minutos) {
      char t[16];
      std::snprintf(t, sizeof t, "%02d:%02d", h, m);
      r.emplace_back(t);
    }
  }
  return r;
}

// The windows' boundaries in wall-clock seconds from the day's start `base`:
// each window's start, then the day's end.
std::vector<long long> limitesJanelas(long long base, int minutos) {
  std::vector<long long> r;
  for (int h = 0; h < 24; ++h) {
    for (int m = 0; m < 60; m += minutos) r.push_back(base + h * 3600 + m * 60);
  }
  // The extra end boundary makes limites one longer than the labels, so each window has both a
  // start and an end.
  r.push_back(base + 86400);
  return r;
}

// One lane's (or a total's) running state during the scan: faixa collects the counters filled row
// by row, and concluir turns the rest into means and percentiles.
struct Acumulado {
  Apuracao apuracao;  // the sampler's per-lane sums, categories and bands
  std::array<std::vector<double>, kHorasDia> velocidadesHora;  // every measured speed, by hour
  TrafegoFaixa faixa;
};

void concluir(Acumulado& a, int numero, int minutos) {
  TrafegoFaixa& f = a.faixa;
  f.faixa = numero;
  for (int h = 0; h < kHorasDia; ++h) {
    f.percentisPorHora[static_cast<size_t>(h)] = calcularPercentis(a.velocidadesHora[static_cast<size_t>(h)]);
  }
  // The per-lane records added together, so each passage keeps the measure of
  // its own lane's loops.
  RegistroFaixa r;
  for (const auto& [_, reg] : a.apuracao.faixas) {
    for (int i = 0; i < kCelulas; ++i) {
      r.Categorias[i] += reg.Categorias[i];
      r.Velocidades[i] += reg.Velocidades[i];
    }
    r.somaVelocidade += reg.somaVelocidade;
    r.somaComprimento += reg.somaComprimento;
    r.quantidade += reg.quantidade;
  }
  // Without measured vehicles the means and the day's percentiles stay empty, while the hourly
  // percentiles have already been computed from empty lists.
  if (r.quantidade == 0) return;
  calcularMedias(r, minutos);
  f.veiculos = r.quantidade;
  f.velocidadeMedia = r.VelocidadeMedia;
  f.comprimentoMedio = r.ComprimentoMedio;
  for (int i = 0; i < kCelulas; ++i) f.categorias[i] = r.Categorias[i];
  for (int i = 0; i < kBandasVelocidade; ++i) f.velocidades[i] = r.Velocidades[i];
  std::vector<double> dia;
  dia.reserve(static_cast<size_t>(r.quantidade));
  for (const auto& v : a.velocidadesHora) dia.insert(dia.end(), v.begin(), v.end());
  f.percentis = calcularPercentis(dia);
  f.velocidadeP85 = f.percentis[2];
}

}  // namespace

bool ehData(const std::string& texto) { return texto.size() == 10 && segundosParede(texto).has_value(); }

// A date that cannot be parsed is returned unchanged.
std::string diaSeguinte(const std::string& data, int dias) {
  auto s = segundosParede(data);
  if (!s) return data;
  return textoSegundosParede(*s + 86400LL * dias).substr(0, 10);
}

Resultado<TrafegoDia> calcularTrafegoDia(Banco& banco, const std::string& data, std::optional<Instante> agora,
                                         bool comQualidade) {
  TrafegoDia dia;
  dia.data = data;
  // Windows longer than an hour are capped at 60 minutes, so the hour-based window indexing below
  // stays valid.
  dia.minutosJanela = std::min(lerTempoAmostra(banco), 60);
  dia.janelas = rotulosJanelas(dia.minutosJanela);
  auto distancias = carregarDistancias(banco);
  if (!distancias) return std::unexpected(distancias.error());
  auto categorias = carregarCategorias(banco);
  if (!categorias) return std::unexpected(categorias.error());
  dia.categorias = *categorias;

  // The lanes' failure intervals over the day (up to now when the day is today).
  const auto base = segundosParede(data);
  if (!base) return falha("data inválida: " + data);
  long long fimDia = *base + 86400;
  if (agora) {
    // Clamping gives a past day its whole length, today up to one second past now, and a day still
    // to come an empty range starting at its midnight.
    if (auto s = segundosParede(textoDataHora(*agora))) fimDia = std::clamp(*s + 1, *base, fimDia);
  }
  // Starts as an empty list so that, without comQualidade, every mask below is 0 and every window
  // counts as trustworthy.
  Resultado<std::vector<IntervaloFalha>> intervalos = std::vector<IntervaloFalha>{};
  if (comQualidade) intervalos = lerIntervalosFalha(banco, data + " 00:00:00", textoSegundosParede(fimDia));
  if (!intervalos) return std::unexpected(intervalos.error());
  const std::vector<long long> limites = limitesJanelas(*base, dia.minutosJanela);
  std::vector<long long> limitesHoras;
  // Twenty-five boundaries: the start of each of the 24 hours, then the day's end.
  for (int h = 0; h <= kHorasDia; ++h) limitesHoras.push_back(*base + h * 3600);

  const int n = dia.minutosJanela, porHora = janelasPorHora(n);
  const size_t nJanelas = dia.janelas.size();
  std::map<int, Acumulado> faixas;
  auto faixaDe = [&](int numero) -> Acumulado& {
    // try_emplace creates a lane only once and its masks are computed only then, so the intervals
    // must be read before the first call.
    auto [it, nova] = faixas.try_emplace(numero);
    if (nova) {
      TrafegoFaixa& f = it->second.faixa;
      f.porJanela.assign(nJanelas, 0);
      f.falhaPorJanela = falhasPorJanela(*intervalos, numero, limites);
      auto horas = falhasPorJanela(*intervalos, numero, limitesHoras);
      std::copy(horas.begin(), horas.end(), f.falhaPorHora.begin());
      for (MascaraFalha m : f.falhaPorJanela) {
        f.falhas |= m;
        if (m) ++f.janelasComFalha;
      }
    }
    return it->second;
  };
  for (const auto& [numero, _] : *distancias) {
    // Configured lanes are created before the scan so they appear even with no passages. Numbers
    // outside 1 to kFaixasPlaca are not created here.
    if (numero >= 1 && numero <= kFaixasPlaca) faixaDe(numero);
  }
  Acumulado total, todas;
  total.faixa.porJanela.assign(nJanelas, 0);
  todas.faixa.porJanela.assign(nJanelas, 0);

  // The day's rows along the primary key (see consultas::kExtensaoDoDia); the
  // passage's time of day as seconds, so no date text is parsed per row.
  const std::string primeiro = data + " 00:00:00", ultimo = data + " 23:59:59";
  auto extensao = banco.consultarLinha(consultas::kExtensaoDoDia, {primeiro, ultimo});
  if (!extensao) return std::unexpected(extensao.error());
  const long long idMin = *extensao ? (*extensao)->inteiro64(0).value_or(0) : 0;
  // A day with no rows gives ids 0 to -1, an empty range, so the scan reads nothing.
  const long long idMax = *extensao ? (*extensao)->inteiro64(1).value_or(-1) : -1;
  auto r = banco.consultar(
      consultas::kPassagensDoDiaPorId, {idMin, idMax, primeiro, ultimo, kFaixasPlaca}, [&](const Linha& l) {
        Passagem p{l.inteiro64(0).value_or(0), l.inteiro(1).value_or(0), l.inteiro(2).value_or(0),
                   l.inteiro(3).value_or(0), l.inteiro(4).value_or(0)};
        int segundos = std::clamp(l.inteiro(5).value_or(0), 0, 86399);
        Acumulado& a = faixaDe(p.numeroFaixa);
        // Window index from the hour and the minute. With 15 minutes, 3725 s (01:02:05) gives 1 ×
        // 4 + 2 / 15 = 4, the "01:00" window. The min keeps the index inside the list.
        const size_t j = std::min(static_cast<size_t>((segundos / 3600) * porHora + (segundos % 3600) / 60 / n),
                                  nJanelas - 1);
        const bool confiavel = a.faixa.falhaPorJanela[j] == 0;
        // A zero or negative travel time is counted only as semVelocidade, so it enters no window,
        // hour, category or percentile.
        if (p.tempoVelocidadeMs <= 0) {
          ++a.faixa.semVelocidade;
          ++total.faixa.semVelocidade;
          if (confiavel) ++todas.faixa.semVelocidade;
          return;
        }
        const auto h = static_cast<size_t>(segundos / 3600);
        contarPassagem(a.apuracao, p, *distancias, dia.categorias);
        Medida m = medirPassagem(distanciaDaFaixa(*distancias, p.numeroFaixa), p.tempoVelocidadeMs, p.tempoOcupacaoMs);
        const auto celula = static_cast<size_t>(celulaCategoria(m.comprimento, dia.categorias));
        a.velocidadesHora[h].push_back(m.velocidade);
        // The lane and total take every measured passage; todas, below, takes only those outside
        // the lane's failing windows.
        for (TrafegoFaixa* f : {&a.faixa, &total.faixa}) {
          ++f->porJanela[j];
          ++f->porHora[h];
          ++f->categoriasPorHora[h][celula];
        }
        if (confiavel) {
          contarPassagem(todas.apuracao, p, *distancias, dia.categorias);
          todas.velocidadesHora[h].push_back(m.velocidade);
          ++todas.faixa.porJanela[j];
          ++todas.faixa.porHora[h];
          ++todas.faixa.categoriasPorHora[h][celula];
        } else {
          ++a.faixa.veiculosEmFalha;
        }
      });
  if (!r) return std::unexpected(r.error());
  for (auto& [numero, a] : faixas) {
    // The day's total takes every lane's records and speeds.
    for (const auto& [f, reg] : a.apuracao.faixas) total.apuracao.faixas.emplace(f, reg);
    for (int h = 0; h < kHorasDia; ++h) {
      auto& v = total.velocidadesHora[static_cast<size_t>(h)];
      const auto& w = a.velocidadesHora[static_cast<size_t>(h)];
      v.insert(v.end(), w.begin(), w.end());
    }
    // concluir runs after the merge and only reads the speeds, so the total has already copied
    // them, and a.faixa is moved only once concluir is done.
    concluir(a, numero, n);
    dia.faixas.push_back(std::move(a.faixa));
  }
  // Both totals are numbered 0, and their quality fields are never filled.
  concluir(total, 0, n);
  dia.total = std::move(total.faixa);
  concluir(todas, 0, n);
  dia.todas = std::move(todas.faixa);
  return dia;
}

}  // namespace estacao
