// Errors as values: every operation that can fail returns Resultado<T> and the
// caller decides what the failure means. The result may not be dropped
// silently (a dropped marking once logged a failure as success): a caller that
// really does not care says so with (void).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace estacao {

// Which numbering Erro::codigo belongs to. The same number means different
// things in each (2013 is a lost MariaDB link, 28 is ENOSPC and also a libcurl
// timeout), so a caller that tests the code tests the kind with it.
enum class TipoErro {
  nenhum,      // no number applies (validation, parsing, protocol)
  banco,       // MariaDB server or client error number
  sistema,     // errno
  http,        // HTTP status of a peer's reply
  transporte,  // libcurl code (CURLcode)
};

struct Erro {
  std::string texto;                  // what "%v" prints
  TipoErro tipo = TipoErro::nenhum;   // what codigo numbers
  int codigo = 0;                     // 0 when tipo is nenhum

  // True when this is error `c` of kind `t`.
  bool eh(TipoErro t, int c) const { return tipo == t && codigo == c; }
};

template <class T = void>
class [[nodiscard]] Resultado : public std::expected<T, Erro> {
 public:
  using Base = std::expected<T, Erro>;
  using Base::Base;
  Resultado() = default;
  Resultado(Base b) : Base(std::move(b)) {}
};

// A failure no number applies to.
inline std::unexpected<Erro> falha(std::string texto) {
  return std::unexpected<Erro>(Erro{std::move(texto)});
}

// A failure with the number `codigo` of kind `tipo`.
inline std::unexpected<Erro> falha(std::string texto, TipoErro tipo, int codigo) {
  return std::unexpected<Erro>(Erro{std::move(texto), tipo, codigo});
}

}  // namespace estacao
