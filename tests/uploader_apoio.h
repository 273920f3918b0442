// Shared by the uploader's tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "tests/apoio/banco_teste.h"

namespace estacao {

// The site's tables as the web creates them (sql/web.sql), `networks` among
// them: the uploader reads the central server's address from its `cdn_central`.
inline std::string sqlTabelasWeb() {
  std::ifstream f(caminhoFonte("sql/web.sql"));
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace estacao
