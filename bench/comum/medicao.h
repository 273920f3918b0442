// Latency figures of the benchmark programs: a call timed many times on the
// steady clock, reported as median and 95th percentile.
#pragma once

#include <functional>
#include <string>

namespace estacao {

struct Figura {
  double mediana, p95;
};

// Calls `f` `aquecimento` times untimed (to warm caches and connections),
// then `vezes` times timed; milliseconds.
Figura medir(int vezes, const std::function<void()>& f, int aquecimento = 5);

// One line "<nome> median ... ms   p95 ... ms", the numbers `largura` wide.
void imprimir(const std::string& nome, Figura f, int largura = 8);

}  // namespace estacao
