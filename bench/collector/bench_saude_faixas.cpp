// CPU cost of lane health per passage: the evaluator as the collector runs it
// (a lock taken per passage, the bins closed as the receipt times move on, the
// clock task's advance once a second), fed passages at the serial line's
// ceiling of 384 frames/s in simulated time over eight lanes. Prints the
// nanoseconds per passage of each round and their median, and the share of
// one core it takes at the line rate.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <array>
#include <random>
#include <vector>

#include "collector/saude_faixas.h"

using namespace estacao;

int main() {
  const long long passagens = std::getenv("BENCH_PASSAGENS") ? std::atoll(std::getenv("BENCH_PASSAGENS")) : 20'000'000;
  const int rodadas = std::getenv("BENCH_RODADAS") ? std::atoi(std::getenv("BENCH_RODADAS")) : 5;
  constexpr double kQuadrosPorSegundo = 384.0;
  const auto passo = std::chrono::duration_cast<Instante::duration>(std::chrono::duration<double>(1.0 / kQuadrosPorSegundo));

  // Realistic frames: lanes, travel and occupancy times drawn once.
  std::mt19937_64 g(20261217);
  std::vector<std::array<std::uint16_t, 3>> quadros(1 << 16);
  for (auto& q : quadros) {
    q[0] = static_cast<std::uint16_t>(1 + g() % 8);
    q[1] = static_cast<std::uint16_t>(80 + g() % 400);
    q[2] = static_cast<std::uint16_t>(100 + g() % 300);
  }

  std::vector<double> nsPorPassagem;
  long long mudancas = 0;
  for (int r = 0; r < rodadas; ++r) {
    const Instante inicio = Instante(std::chrono::seconds(1'781'000'000));
    std::mutex trava;
    AvaliadorSaude avaliador(LimitesSaude{}, inicio);
    Instante t = inicio;
    Instante proximoTique = inicio + std::chrono::seconds(1);
    auto t0 = std::chrono::steady_clock::now();
    for (long long i = 0; i < passagens; ++i) {
      const auto& q = quadros[static_cast<std::size_t>(i) & 0xFFFF];
      t += passo;
      {
        std::lock_guard l(trava);
        mudancas += static_cast<long long>(avaliador.registrarPassagem(q[0], q[2], q[1], t).size());
      }
      if (t >= proximoTique) {
        std::lock_guard l(trava);
        mudancas += static_cast<long long>(avaliador.avancar(t).size());
        proximoTique += std::chrono::seconds(1);
      }
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    nsPorPassagem.push_back(ns / static_cast<double>(passagens));
  }
  std::vector<double> ordenado = nsPorPassagem;
  std::sort(ordenado.begin(), ordenado.end());
  double mediana = ordenado[ordenado.size() / 2];
  std::printf("passagens por rodada: %lld (%.1f h simuladas a %.0f quadros/s), rodadas: %d\n", passagens,
              static_cast<double>(passagens) / kQuadrosPorSegundo / 3600, kQuadrosPorSegundo, rodadas);
  std::printf("ns por passagem:");
  for (double v : nsPorPassagem) std::printf(" %.1f", v);
  std::printf("\nmediana: %.1f ns por passagem; na taxa da linha: %.5f %% de um núcleo\n", mediana,
              mediana * kQuadrosPorSegundo / 1e9 * 100);
  std::printf("mudanças de estado vistas: %lld\n", mudancas);
  return 0;
}
