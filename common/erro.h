// Errors as values: every operation that can fail returns Resultado<T> and the
// caller decides what the failure means. The result may not be dropped
// silently (a dropped marking once logged a failure as success): a caller that
// really does not care says so with (void).
#pragma once

#include <expected>
#include <string>
#include <utility>

struct Erro {
  std::string texto;  // what "%v" prints
  int codigo = 0;     // database or system error number, 0 when none applies
};

template <class T = void>
class [[nodiscard]] Resultado : public std::expected<T, Erro> {
 public:
  using Base = std::expected<T, Erro>;
  using Base::Base;
  Resultado() = default;
  Resultado(Base b) : Base(std::move(b)) {}
};

inline std::unexpected<Erro> falha(std::string texto, int codigo = 0) {
  return std::unexpected<Erro>(Erro{std::move(texto), codigo});
}
