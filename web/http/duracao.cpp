/*
 * Turns a nanosecond count into short text, built right to left: the unit suffix first, then the
 * fraction, then each integer part prepended in turn.
 */
#include "web/http/duracao.h"

#include <cstdint>

namespace estacao {

namespace {

// Prepends the fraction of v / 10^precisao (".125"), without trailing zeros and
// without the point when the fraction is zero; returns v / 10^precisao.
std::uint64_t prefixarFracao(std::string& saida, std::uint64_t v, int precisao) {
  std::string fracao;
  bool imprimir = false;
  for (int i = 0; i < precisao; ++i) {
    int digito = static_cast<int>(v % 10);
    imprimir = imprimir || digito != 0;
    if (imprimir) fracao.insert(fracao.begin(), static_cast<char>('0' + digito));
    v /= 10;
  }
  if (imprimir) saida.insert(0, "." + fracao);
  return v;
}

void prefixarInteiro(std::string& saida, std::uint64_t v) { saida.insert(0, std::to_string(v)); }

}  // namespace

std::string textoDuracao(std::chrono::nanoseconds duracao) {
  std::int64_t n = duracao.count();
  bool negativo = n < 0;
  // Unsigned negation keeps the minimum value exact.
  std::uint64_t u = negativo ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string saida;
  if (u < 1'000'000'000ULL) {
    int precisao;
    if (u == 0) return "0s";
    if (u < 1'000ULL) {
      precisao = 0;
      saida = "ns";
    } else if (u < 1'000'000ULL) {
      precisao = 3;
      saida = "µs";
    } else {
      precisao = 6;
      saida = "ms";
    }
    // For example, 1234567ns has precision 6 and suffix "ms"; the six low digits give ".234567"
    // and 1 remains, so the result is "1.234567ms".
    u = prefixarFracao(saida, u, precisao);
    prefixarInteiro(saida, u);
  } else {
    saida = "s";
    u = prefixarFracao(saida, u, 9);
    // For example, 62.5s leaves ".5" and 62 whole seconds; 62 % 60 gives "2.5s", and the remaining
    // minute gives "1m2.5s". Exactly one hour prints "1h0m0s", because the inner zeros are kept
    // once a larger unit follows.
    prefixarInteiro(saida, u % 60);
    u /= 60;
    if (u > 0) {
      saida.insert(0, "m");
      prefixarInteiro(saida, u % 60);
      u /= 60;
      if (u > 0) {
        saida.insert(0, "h");
        prefixarInteiro(saida, u);
      }
    }
  }
  if (negativo) saida.insert(0, "-");
  return saida;
}

}  // namespace estacao
