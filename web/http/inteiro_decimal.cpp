/*
 * Parses operator-typed decimal integers with std::from_chars, and accepts the text only when
 * every character is consumed.
 */
#include "web/http/inteiro_decimal.h"

#include <charconv>

namespace estacao {

std::optional<int> lerInteiroDecimal(std::string_view texto) {
  // from_chars does not accept a leading '+', so it is dropped here; "+-5" is refused rather than
  // read as -5.
  if (!texto.empty() && texto.front() == '+') {
    texto.remove_prefix(1);
    if (!texto.empty() && texto.front() == '-') return std::nullopt;
  }
  if (texto.empty()) return std::nullopt;
  int valor = 0;
  auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (erro != std::errc() || fim != texto.data() + texto.size()) return std::nullopt;
  return valor;
}

}  // namespace estacao
