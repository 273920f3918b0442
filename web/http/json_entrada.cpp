/*
 * Decodes JSON request bodies into a CorpoJSON that holds the first parsed value. A handler pulls
 * fields through chained readers: each writes a zero value first and clears the shared validity
 * flag when the value has the wrong type. The caller reads every field it needs, then checks
 * valido() once; array elements become CorpoJSON values with their own flags.
 */
#include "web/http/json_entrada.h"

#include <limits>
#include <sstream>

namespace estacao {

Resultado<CorpoJSON> CorpoJSON::ler(std::string_view corpo) {
  // Reading from a stream stops after the first complete value, so trailing
  // data is never looked at (Json::parse would insist on the end of input).
  std::istringstream entrada{std::string(corpo)};
  nlohmann::json valor;
  try {
    entrada >> valor;
  } catch (const nlohmann::json::exception& e) {
    return falha(e.what());
  }
  // A null body is accepted: campo then finds no object, so every reader leaves its zero value.
  if (!valor.is_object() && !valor.is_null()) return falha("corpo JSON não é um objeto");
  return CorpoJSON(std::move(valor));
}

const nlohmann::json* CorpoJSON::campo(const char* chave) const {
  if (!valor_.is_object()) return nullptr;
  auto it = valor_.find(chave);
  // A member that is null is treated as missing.
  if (it == valor_.end() || it->is_null()) return nullptr;
  return &*it;
}

CorpoJSON& CorpoJSON::inteiro(const char* chave, int& destino) {
  // Zeroed first, so a rejected value still leaves 0 in destino.
  destino = 0;
  const nlohmann::json* v = campo(chave);
  if (!v) return *this;
  constexpr long long menor = std::numeric_limits<int>::min();
  constexpr long long maior = std::numeric_limits<int>::max();
  // The library reports non-negative integers as unsigned, and is_number_integer is true for those
  // too, so unsigned is checked first. 3000000000 exceeds the int maximum and makes the body
  // invalid; 1.0 counts as a fraction and falls to the last branch.
  if (v->is_number_unsigned()) {
    auto n = v->get<unsigned long long>();
    if (n > static_cast<unsigned long long>(maior)) valido_ = false;
    else destino = static_cast<int>(n);
  } else if (v->is_number_integer()) {
    auto n = v->get<long long>();
    if (n < menor || n > maior) valido_ = false;
    else destino = static_cast<int>(n);
  } else {
    valido_ = false;  // text, boolean, fraction, array, object
  }
  return *this;
}

CorpoJSON& CorpoJSON::texto(const char* chave, std::string& destino) {
  destino.clear();
  const nlohmann::json* v = campo(chave);
  if (!v) return *this;
  if (v->is_string()) destino = v->get<std::string>();
  else valido_ = false;
  return *this;
}

CorpoJSON& CorpoJSON::objetos(const char* chave, std::vector<CorpoJSON>& destino) {
  destino.clear();
  const nlohmann::json* v = campo(chave);
  if (!v) return *this;
  if (!v->is_array()) {
    valido_ = false;
    return *this;
  }
  for (const auto& elemento : *v) {
    if (!elemento.is_object() && !elemento.is_null()) {
      valido_ = false;
      // One bad element also discards the elements gathered before it.
      destino.clear();
      return *this;
    }
    // Each element gets its own valido_, so errors found while reading its fields do not reach
    // this object's flag.
    destino.push_back(CorpoJSON(elemento));
  }
  return *this;
}

}  // namespace estacao
