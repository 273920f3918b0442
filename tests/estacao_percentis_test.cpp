// Speed percentiles (nearest rank) against a computation straight from the
// definition: the smallest measured speed with at least p % of the vehicles
// at or below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "estacao/percentis.h"

using namespace estacao;

namespace {

std::optional<int> pelaDefinicao(std::vector<double> v, int p) {
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  for (double x : v) {
    auto ate = std::count_if(v.begin(), v.end(), [&](double y) { return y <= x; });
    if (ate * 100 >= static_cast<long long>(p) * static_cast<long long>(v.size())) return static_cast<int>(std::trunc(x));
  }
  return static_cast<int>(std::trunc(v.back()));
}

}  // namespace

TEST(Percentis, IguaisAoCalculoPelaDefinicao) {
  std::mt19937 gerador(20261217);
  for (int rodada = 0; rodada < 400; ++rodada) {
    const int n = 1 + rodada % 137;
    std::uniform_real_distribution<double> velocidade(5.0, 180.0);
    std::uniform_int_distribution<int> inteira(30, 40);
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
      // Half the rounds with many ties (whole speeds from a narrow range).
      v.push_back(rodada % 2 ? velocidade(gerador) : inteira(gerador));
    }
    for (int p : {1, 15, 50, 85, 95, 99, 100}) {
      auto copia = v;
      EXPECT_EQ(percentil(copia, p), pelaDefinicao(v, p)) << "n=" << n << " p=" << p;
    }
    auto copia = v;
    Percentis todos = calcularPercentis(copia);
    for (size_t i = 0; i < kPercentis.size(); ++i) EXPECT_EQ(todos[i], pelaDefinicao(v, kPercentis[i]));
  }
}

// Ranks where floating point would round the wrong way, and the edges.
TEST(Percentis, PostosExatosECasosDeBorda) {
  std::vector<double> vinte;
  for (int i = 1; i <= 20; ++i) vinte.push_back(i * 10.0 + 0.9);  // 10.9 ... 200.9
  struct Caso {
    int p;
    int esperado;
  } casos[] = {{85, 170}, {95, 190}, {15, 30}, {50, 100}, {100, 200}, {1, 10}};
  for (const auto& c : casos) {
    auto v = vinte;
    EXPECT_EQ(percentil(v, c.p), c.esperado) << c.p;  // rank p × 20 / 100 exactly, truncated
  }
  std::vector<double> vazio;
  EXPECT_FALSE(percentil(vazio, 85));
  std::vector<double> um{39.99999999999999};
  EXPECT_EQ(percentil(um, 15), 39);
  std::vector<double> v{50, 60};
  EXPECT_FALSE(percentil(v, 0));
  EXPECT_FALSE(percentil(v, 101));
}
