// The site's own tables as sql/web.sql defines them: that file is embedded
// when the program is built, so its text is the only definition.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace estacao {

struct TabelaWeb {
  std::string nome;  // "usuarios"
  std::string sql;   // its CREATE TABLE IF NOT EXISTS statement, without ';'
};

// The whole text of sql/web.sql.
std::string_view textoEsquemaWeb();

// Its statements in file order (comment lines dropped), each with the name of
// the table it creates.
std::vector<TabelaWeb> tabelasWeb();

}  // namespace estacao
