// The scratch database of a benchmark program, reached through a plain client
// connection that runs several ';'-separated statements at once. Every
// failure ends the program: a benchmark has nothing to recover.
#pragma once

#include <string>
#include <vector>

#include "common/banco.h"

namespace estacao {

// Writes "<program name>: <mensagem>" to standard error and exits with status 1.
[[noreturn]] void morrer(const std::string& mensagem);

// Server and account from BENCH_DB_HOST (default 127.0.0.1), BENCH_DB_PORT
// (3306), BENCH_DB_USER and BENCH_DB_PASS (estacao); database `nome`.
ConfiguracaoBanco configBench(const std::string& nome);

// Runs the statements of `texto` on the server of `c`, in database `banco`
// ("" for none), and returns the rows of the last result set as text (NULL as
// "NULL"); empty when no statement returned rows.
std::vector<std::vector<std::string>> sqlMultiplo(const ConfiguracaoBanco& c, const std::string& banco,
                                                  const std::string& texto);

// Creates database `c.nome` (utf8mb4) with the station's tables (sql/schema.sql
// of the source tree, or the file BENCH_ESQUEMA names), and drops it.
void criarBancoBench(const ConfiguracaoBanco& c);
void apagarBancoBench(const ConfiguracaoBanco& c);

// The middle value of the rounds (the upper one of an even count).
double mediana(std::vector<double> v);

}  // namespace estacao
