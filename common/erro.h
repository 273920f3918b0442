// Errors as values: every operation that can fail returns Resultado<T> and the
// caller decides what the failure means.
#pragma once

#include <expected>
#include <string>

struct Erro {
  std::string texto;  // what "%v" prints
  int codigo = 0;     // database or system error number, 0 when none applies
};

template <class T = void>
using Resultado = std::expected<T, Erro>;

inline std::unexpected<Erro> falha(std::string texto, int codigo = 0) {
  return std::unexpected<Erro>(Erro{std::move(texto), codigo});
}
