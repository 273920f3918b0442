// JSON text as the station writes it, for replies, posts and sample files:
// keys in the order they were added (ordered_json), the characters "<", ">" and
// "&" written as \u003c, \u003e and \u0026, U+2028 and U+2029 escaped, invalid
// UTF-8 replaced by U+FFFD, integers in decimal and floating-point numbers in
// their shortest round-trip form (plain notation from 1e-6 up to 1e21, exponent
// notation outside; integral values without a fraction, so 0.0 prints as 0).
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace estacao {

using Json = nlohmann::ordered_json;

// Compact text: no white space between tokens, no trailing newline.
std::string textoJSON(const Json& valor);

// Indented text: two spaces per level, one member or element per line, a blank
// after each colon, no trailing newline. Empty arrays and objects stay "[]"/"{}".
std::string textoJSONIndentado(const Json& valor);

// One JSON string literal (with its quotes) under the rules above.
void escreverTextoJSON(std::string& saida, std::string_view texto);

// One floating-point number under the rules above.
std::string textoNumeroJSON(double valor);

}  // namespace estacao
