/*
 * Times a callable after untimed warm-up calls, then prints one aligned line of median and
 * 95th-percentile milliseconds.
 */
#include "bench/comum/medicao.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace estacao {

Figura medir(int vezes, const std::function<void()>& f, int aquecimento) {
  for (int i = 0; i < aquecimento; ++i) f();
  std::vector<double> ms;
  for (int i = 0; i < vezes; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // The p95 index is size*95/100, capped at the last: 100 timings give index 95, and 20 give 19,
  // the slowest.
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

void imprimir(const std::string& nome, Figura f, int largura) {
  std::printf("%-58s median %*.3f ms   p95 %*.3f ms\n", nome.c_str(), largura, f.mediana, largura, f.p95);
  std::fflush(stdout);
}

}  // namespace estacao
