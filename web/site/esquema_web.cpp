/*
 * Splits the embedded schema text into one entry per statement: lines are gathered until one ends
 * in ';', that line's ';' is dropped, and the table's name is the first word after the CREATE
 * prefix.
 */
#include "web/site/esquema_web.h"

#include "web/site/esquema_web_texto.h"  // generated from sql/web.sql

namespace estacao {

std::string_view textoEsquemaWeb() { return kTextoEsquemaWeb; }

std::vector<TabelaWeb> tabelasWeb() {
  constexpr std::string_view kCriar = "CREATE TABLE IF NOT EXISTS ";
  std::vector<TabelaWeb> tabelas;
  std::string atual;
  std::string_view resto = textoEsquemaWeb();
  while (!resto.empty()) {
    size_t fim = resto.find('\n');
    std::string_view linha = resto.substr(0, fim);
    resto = fim == std::string_view::npos ? std::string_view{} : resto.substr(fim + 1);
    // Comment lines are dropped wherever they appear, but blank lines only between statements, so
    // a blank line inside a statement stays in its text.
    if (linha.starts_with("--") || (atual.empty() && linha.empty())) continue;
    if (linha.ends_with(";")) {
      atual += linha.substr(0, linha.size() - 1);
      // For "CREATE TABLE IF NOT EXISTS usuarios (", skipping the prefix and cutting at the next
      // space gives "usuarios".
      std::string_view nome = std::string_view(atual).substr(kCriar.size());
      nome = nome.substr(0, nome.find(' '));
      tabelas.push_back({std::string(nome), std::move(atual)});
      atual.clear();
      continue;
    }
    atual += linha;
    atual += '\n';
  }
  return tabelas;
}

}  // namespace estacao
