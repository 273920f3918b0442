/*
 * Appends spreadsheet-ready CSV fields to a line being built: text is quoted and guarded against
 * formulas, decimals get a comma, and database date-times are reordered to put the day first.
 * cabecalhosCelulas names the counter-cell columns from the categories.
 */
#include "web/trafego/planilha.h"

#include <cstdio>

namespace estacao {

void acrescentarTextoPlanilha(std::string& linha, std::string_view campo) {
  bool formula = !campo.empty() && (campo[0] == '=' || campo[0] == '+' || campo[0] == '-' || campo[0] == '@');
  bool aspas = campo.find_first_of(";\"\r\n") != std::string_view::npos;
  if (aspas) linha += '"';
  // The apostrophe goes inside the quotes, so a field =a;b becomes "'=a;b".
  if (formula) linha += '\'';
  for (char c : campo) {
    if (c == '"') linha += '"';
    linha += c;
  }
  if (aspas) linha += '"';
}

void acrescentarDecimalPlanilha(std::string& linha, double v, int casas) {
  char t[64];
  int n = std::snprintf(t, sizeof t, "%.*f", casas, v);
  // A failed or truncated format appends nothing, which leaves the field empty.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof t) return;
  for (int i = 0; i < n; ++i) {
    if (t[i] == '.') t[i] = ',';
  }
  linha.append(t, static_cast<size_t>(n));
}

void acrescentarDataHoraPlanilha(std::string& linha, std::string_view d) {
  if (d.size() != 19 || d[4] != '-' || d[7] != '-' || d[10] != ' ') {
    acrescentarTextoPlanilha(linha, d);
    return;
  }
  linha.append(d.substr(8, 2));
  linha += '/';
  linha.append(d.substr(5, 2));
  linha += '/';
  linha.append(d.substr(0, 4));
  // substr(10) carries the blank and the time, so the time part is copied as it is.
  linha.append(d.substr(10));
}

std::array<std::string, kCelulas> cabecalhosCelulas(const std::vector<NomeCategoria>& categorias) {
  auto nome = [](const NomeCategoria& c) {
    std::string d = c.descricao.empty() ? "Categoria " + std::to_string(c.id) : c.descricao;
    return d + ", " + std::to_string(c.minimoCm) + " a " + std::to_string(c.maximoCm) + " cm";
  };
  std::array<std::string, kCelulas> r;
  const size_t n = categorias.size(), ultima = kCelulas - 1;
  for (size_t i = 0; i < ultima; ++i) {
    r[i] = i < n ? nome(categorias[i]) + " (veículos)"
                 : "Célula " + std::to_string(i + 1) + " sem categoria cadastrada (veículos)";
  }
  // The last cell also gets the unmatched vehicles. With fewer categories than cells it holds only
  // those, with exactly as many it shares its category's name, and with more it also takes the
  // categories beyond.
  if (n <= ultima) r[ultima] = "Sem categoria (veículos)";
  else if (n == ultima + 1) r[ultima] = nome(categorias[ultima]) + " ou sem categoria (veículos)";
  else r[ultima] = nome(categorias[ultima]) + ", demais categorias ou sem categoria (veículos)";
  return r;
}

}  // namespace estacao
