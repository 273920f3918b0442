// Request bodies of the site's JSON APIs, all decoded under one rule:
//  - only the first JSON value of the body is read; whatever follows it is ignored;
//  - the value must be an object (or null, which leaves every field at its zero value);
//  - keys the record does not know are ignored; a missing key or a null leaves
//    the field at its zero value (0 or empty text);
//  - a value of the wrong JSON type, a fraction or an integer outside the signed
//    32-bit range makes the whole body invalid;
//  - an empty body, or one that does not start with a complete JSON value, is invalid.
//
// Bodies are parsed into the map-based JSON type: its objects find a key in
// logarithmic time, so a body with hundreds of thousands of keys costs little.
// The order-keeping type (Json) is for output only; its objects look keys up
// one by one, which makes parsing such a body quadratic.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/erro.h"
#include <nlohmann/json.hpp>

namespace estacao {

class CorpoJSON {
 public:
  // Reads the first JSON value of `corpo`; fails when the body is invalid.
  static Resultado<CorpoJSON> ler(std::string_view corpo);

  // Field readers: fill `destino` (zero value when missing or null) and remember
  // a wrongly typed value, after which valido() is false.
  CorpoJSON& inteiro(const char* chave, int& destino);
  CorpoJSON& texto(const char* chave, std::string& destino);
  // An array of objects (each read under the same rules, an element that is
  // null being an empty object); a missing key or null gives an empty list,
  // any other value (or an element that is not an object) makes the body invalid.
  CorpoJSON& objetos(const char* chave, std::vector<CorpoJSON>& destino);

  // True when every field read so far had an acceptable value.
  bool valido() const { return valido_; }

 private:
  explicit CorpoJSON(nlohmann::json valor) : valor_(std::move(valor)) {}
  const nlohmann::json* campo(const char* chave) const;

  nlohmann::json valor_;
  bool valido_ = true;
};

}  // namespace estacao
