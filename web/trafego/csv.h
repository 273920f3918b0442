// CSV text as spreadsheets read it: fields separated by commas, lines ended by
// CRLF; a field that holds a comma, a double quote, CR or LF is quoted, with
// its double quotes doubled. A field that begins with "=", "+", "-" or "@" and
// is not a number gets a leading apostrophe, so a spreadsheet does not run
// it as a formula.
#pragma once

#include <string>
#include <string_view>

namespace estacao {

// Appends one field (without separator) to `linha`.
void acrescentarCampoCSV(std::string& linha, std::string_view campo);

// Appends the fields, comma-separated, and the line end.
template <class... T>
void acrescentarLinhaCSV(std::string& saida, const T&... campos) {
  bool primeiro = true;
  auto um = [&](std::string_view c) {
    if (!primeiro) saida += ',';
    primeiro = false;
    acrescentarCampoCSV(saida, c);
  };
  (um(campos), ...);
  saida += "\r\n";
}

}  // namespace estacao
