// CSV text as a spreadsheet set to Brazilian Portuguese opens it without an
// import step: UTF-8 with a byte-order mark (so the characters are read as
// UTF-8), fields separated by ";" (the comma is the decimal separator there),
// decimal comma, dates as DD/MM/AAAA HH:MM:SS, lines ended by CRLF.
//
// Numbers and dates are written by the functions below and never quoted, so
// the spreadsheet reads them as numbers and dates; text fields go through
// acrescentarTextoPlanilha, which quotes a field that holds ";", a double
// quote, CR or LF (double quotes doubled), and puts an apostrophe before a
// field that begins with "=", "+", "-" or "@", so it is not run as a formula.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "estacao/classificacao.h"

namespace estacao {

// The UTF-8 byte-order mark that opens the file.
inline constexpr std::string_view kBOMPlanilha = "\xEF\xBB\xBF";

// Appends one text field (without separator).
void acrescentarTextoPlanilha(std::string& linha, std::string_view campo);

// Appends `v` with `casas` decimals and a decimal comma ("72,50", "-1,5").
void acrescentarDecimalPlanilha(std::string& linha, double v, int casas);

// Appends a database date-time text "YYYY-MM-DD HH:MM:SS" as
// "DD/MM/YYYY HH:MM:SS"; any other text is appended as text.
void acrescentarDataHoraPlanilha(std::string& linha, std::string_view dataHora);

// A category as the headers and rows name it: its description, or
// "Categoria <id>" when it has none.
struct NomeCategoria {
  int id = 0;
  std::string descricao;
  int minimoCm = 0;  // exclusive lower bound
  int maximoCm = 0;  // inclusive upper bound
};

// The header of each of the kCelulas counter cells of a lane record, for
// `categorias` in matching order (cell = position): "<name> (veículos)" for a
// cell with one category; the last cell also holds the vehicles that matched
// none (and the categories from the eleventh on), and says so; a cell without
// a category is named as such.
std::array<std::string, kCelulas> cabecalhosCelulas(const std::vector<NomeCategoria>& categorias);

// The speed bands' names with their unit ("abaixo de 40 km/h", "40 a 60 km/h",
// ..., "140 km/h ou mais").
inline constexpr std::array<std::string_view, 7> kBandasPlanilha = {
    "abaixo de 40 km/h", "40 a 60 km/h", "60 a 80 km/h", "80 a 100 km/h", "100 a 120 km/h", "120 a 140 km/h",
    "140 km/h ou mais"};

}  // namespace estacao
