/*
 * Appends one CSV field, quoting it when needed and adding an apostrophe before formula-like text.
 */
#include "web/trafego/csv.h"

#include <charconv>

namespace estacao {

namespace {

bool ehNumero(std::string_view s) {
  double d = 0;
  auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  // The whole text must parse: "-5" counts as a number and is left alone, while "+5" gets the
  // apostrophe because from_chars rejects a leading '+'.
  return ec == std::errc() && fim == s.data() + s.size();
}

}  // namespace

void acrescentarCampoCSV(std::string& linha, std::string_view campo) {
  bool formula = !campo.empty() && (campo[0] == '=' || campo[0] == '+' || campo[0] == '-' || campo[0] == '@') &&
                 !ehNumero(campo);
  bool aspas = campo.find_first_of(",\"\r\n") != std::string_view::npos;
  if (aspas) linha += '"';
  // The apostrophe goes inside the opening quote, so the field's value begins with it.
  if (formula) linha += '\'';
  for (char c : campo) {
    if (c == '"') linha += '"';
    linha += c;
  }
  if (aspas) linha += '"';
}

}  // namespace estacao
