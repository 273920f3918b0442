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
    for (int m = 0; m < 60; m += minutos) {
      char t[16];
      std::snprintf(t, sizeof t, "%02d:%02d", h, m);
      r.emplace_back(t);
    }
  }
  return r;
}

struct Acumulado {
  Apuracao apuracao;              // the sampler's per-lane sums, categories and bands
  std::vector<double> velocidades;  // every measured speed, for the percentile
  TrafegoFaixa faixa;
};

int truncar(double x) { return static_cast<int>(std::trunc(x)); }

void concluir(Acumulado& a, int numero, int minutos) {
  TrafegoFaixa& f = a.faixa;
  f.faixa = numero;
  auto it = a.apuracao.faixas.begin();
  if (it == a.apuracao.faixas.end()) return;
  RegistroFaixa r = it->second;
  calcularMedias(r, minutos);
  f.veiculos = r.quantidade;
  f.velocidadeMedia = r.VelocidadeMedia;
  f.comprimentoMedio = r.ComprimentoMedio;
  for (int i = 0; i < kCelulas; ++i) f.categorias[i] = r.Categorias[i];
  for (int i = 0; i < kBandasVelocidade; ++i) f.velocidades[i] = r.Velocidades[i];
  auto& v = a.velocidades;
  // Nearest rank: the smallest speed with at least 85 % of the vehicles at or below it.
  size_t k = static_cast<size_t>(std::ceil(0.85 * static_cast<double>(v.size()))) - 1;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  f.velocidadeP85 = truncar(v[k]);
}

}  // namespace

Resultado<TrafegoDia> calcularTrafegoDia(Banco& banco, const std::string& data) {
  TrafegoDia dia;
  dia.data = data;
  dia.minutosJanela = std::min(lerTempoAmostra(banco), 60);
  dia.janelas = rotulosJanelas(dia.minutosJanela);
  auto distancias = carregarDistancias(banco);
  if (!distancias) return std::unexpected(distancias.error());
  auto categorias = carregarCategorias(banco);
  if (!categorias) return std::unexpected(categorias.error());
  dia.categorias = *categorias;

  const int n = dia.minutosJanela, porHora = janelasPorHora(n);
  std::map<int, Acumulado> faixas;
  for (const auto& [numero, _] : *distancias) {
    if (numero >= 1 && numero <= kFaixasPlaca) faixas[numero];
  }
  Acumulado total;
  for (auto& [numero, a] : faixas) a.faixa.porJanela.assign(dia.janelas.size(), 0);
  total.faixa.porJanela.assign(dia.janelas.size(), 0);

  // The passage's time of day as seconds, so no date text is parsed per row.
  auto r = banco.consultar(
      consultas::kPassagensDoDia, {data + " 00:00:00", data + " 23:59:59", kFaixasPlaca}, [&](const Linha& l) {
        Passagem p{l.inteiro64(0).value_or(0), l.inteiro(1).value_or(0), l.inteiro(2).value_or(0),
                   l.inteiro(3).value_or(0), l.inteiro(4).value_or(0)};
        int segundos = l.inteiro(5).value_or(0);
        Acumulado& a = faixas[p.numeroFaixa];
        if (a.faixa.porJanela.empty()) a.faixa.porJanela.assign(dia.janelas.size(), 0);
        if (p.tempoVelocidadeMs <= 0) {
          ++a.faixa.semVelocidade;
          ++total.faixa.semVelocidade;
          return;
        }
        contarPassagem(a.apuracao, p, *distancias, dia.categorias);
        double v = medirPassagem(distanciaDaFaixa(*distancias, p.numeroFaixa), p.tempoVelocidadeMs, p.tempoOcupacaoMs)
                       .velocidade;
        a.velocidades.push_back(v);
        total.velocidades.push_back(v);
        size_t j = static_cast<size_t>((segundos / 3600) * porHora + (segundos % 3600) / 60 / n);
        if (j < a.faixa.porJanela.size()) {
          ++a.faixa.porJanela[j];
          ++total.faixa.porJanela[j];
        }
      });
  if (!r) return std::unexpected(r.error());
  // The total: the lanes' records added together, so each passage keeps the
  // measure of its own lane's loops.
  RegistroFaixa soma;
  for (auto& [numero, a] : faixas) {
    for (const auto& [_, reg] : a.apuracao.faixas) {
      for (int i = 0; i < kCelulas; ++i) {
        soma.Categorias[i] += reg.Categorias[i];
        soma.Velocidades[i] += reg.Velocidades[i];
      }
      soma.somaVelocidade += reg.somaVelocidade;
      soma.somaComprimento += reg.somaComprimento;
      soma.quantidade += reg.quantidade;
    }
  }
  if (soma.quantidade > 0) total.apuracao.faixas.emplace(0, soma);
  for (auto& [numero, a] : faixas) {
    concluir(a, numero, n);
    dia.faixas.push_back(std::move(a.faixa));
  }
  concluir(total, 0, n);
  dia.total = std::move(total.faixa);
  return dia;
}

}  // namespace estacao
