// A private database for one test: created fresh from sql/schema.sql on the
// test server (TEST_DB_HOST, TEST_DB_PORT, TEST_DB_USER, TEST_DB_PASS, which
// the test command exports) and dropped when the fixture ends.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "common/banco.h"

namespace estacao {

class BancoTeste {
 public:
  // `carregarSchema` false gives an empty database.
  explicit BancoTeste(bool carregarSchema = true);
  // On the server `servidor` names (host, port, user, password; its database
  // name is not used) instead of the test server.
  explicit BancoTeste(const ConfiguracaoBanco& servidor, bool carregarSchema = true);
  ~BancoTeste();

  const ConfiguracaoBanco& config() const { return config_; }
  // A pool on this database (no limits).
  Banco& banco() { return *banco_; }
  // The DB_* variables a program needs to reach this database.
  std::map<std::string, std::string> ambiente() const;
  // Runs one or more ';'-separated statements; fails the test on error.
  void sql(const std::string& texto);
  // The single value of a one-row, one-column query ("" for NULL); fails the test when there is no row.
  std::string valor(const std::string& consulta);
  // Number of rows of a query.
  long long contar(const std::string& consulta);

 private:
  ConfiguracaoBanco config_;
  std::unique_ptr<Banco> banco_;
};

// A stored function for a result that fails part way: falhar_em(n, ruim)
// returns n, and raises "linha ruim" (SQLSTATE 45000) when n = ruim, so the
// rows before it reach the client and then the error does.
inline constexpr const char* kCriarFalharEm =
    "CREATE FUNCTION falhar_em(n INT, ruim INT) RETURNS INT DETERMINISTIC BEGIN"
    " IF n = ruim THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'linha ruim'; END IF; RETURN n; END";

// Path of a file in the source tree (e.g. "sql/schema.sql").
std::string caminhoFonte(const std::string& relativo);

}  // namespace estacao
