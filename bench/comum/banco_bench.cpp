/*
 * Helpers for a benchmark's scratch database over a raw client connection: sqlMultiplo runs
 * batches of statements, criarBancoBench and apagarBancoBench use it to create and drop the
 * database around a run, and morrer is the failure path every helper takes.
 */
#include "bench/comum/banco_bench.h"

#include <errno.h>
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/configuracao.h"

namespace estacao {

void morrer(const std::string& mensagem) {
  // program_invocation_short_name is the GNU name of the running program without its path, so each
  // benchmark's messages carry its own name.
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, mensagem.c_str());
  std::exit(1);
}

ConfiguracaoBanco configBench(const std::string& nome) {
  return ConfiguracaoBanco{lerVariavelOu("BENCH_DB_USER", "estacao"), lerVariavelOu("BENCH_DB_PASS", "estacao"),
                           lerVariavelOu("BENCH_DB_HOST", "127.0.0.1"), lerVariavelOu("BENCH_DB_PORT", "3306"), nome};
}

std::vector<std::vector<std::string>> sqlMultiplo(const ConfiguracaoBanco& c, const std::string& banco,
                                                  const std::string& texto) {
  MYSQL* m = mysql_init(nullptr);
  unsigned protocolo = MYSQL_PROTOCOL_TCP;
  // Forcing TCP sends the client to the host and port given, even when the host is "localhost".
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocolo);
  // CLIENT_MULTI_STATEMENTS lets one query carry a whole schema file; an empty database name
  // connects with none selected, as CREATE and DROP DATABASE need.
  if (!mysql_real_connect(m, c.host.c_str(), c.usuario.c_str(), c.senha.c_str(), banco.empty() ? nullptr : banco.c_str(),
                          static_cast<unsigned>(std::stoi(c.porta)), nullptr, CLIENT_MULTI_STATEMENTS)) {
    morrer(std::string("connect: ") + mysql_error(m));
  }
  if (mysql_real_query(m, texto.data(), texto.size()) != 0) morrer(std::string("sql: ") + mysql_error(m));
  std::vector<std::vector<std::string>> linhas;
  do {
    if (MYSQL_RES* r = mysql_store_result(m)) {
      // Each new result set replaces the rows kept so far, so only the last one survives.
      linhas.clear();
      unsigned n = mysql_num_fields(r);
      while (MYSQL_ROW row = mysql_fetch_row(r)) {
        std::vector<std::string> l;
        for (unsigned i = 0; i < n; ++i) l.emplace_back(row[i] ? row[i] : "NULL");
        linhas.push_back(std::move(l));
      }
      mysql_free_result(r);
    }
  } while (mysql_next_result(m) == 0);
  // A statement after the first that fails ends the loop above with the error set.
  if (mysql_errno(m)) morrer(std::string("sql: ") + mysql_error(m));
  mysql_close(m);
  return linhas;
}

void criarBancoBench(const ConfiguracaoBanco& c) {
  // BENCH_ESQUEMA: another file of tables, to compare layouts.
  const char* outro = std::getenv("BENCH_ESQUEMA");
  // An empty BENCH_ESQUEMA counts as unset.
  std::ifstream f(outro && *outro ? std::string(outro) : std::string(ESTACAO_FONTE) + "/sql/schema.sql");
  if (!f) morrer("cannot read the tables' file");
  std::stringstream esquema;
  esquema << f.rdbuf();
  sqlMultiplo(c, "", "CREATE DATABASE `" + c.nome + "` CHARACTER SET utf8mb4");
  sqlMultiplo(c, c.nome, esquema.str());
}

void apagarBancoBench(const ConfiguracaoBanco& c) { sqlMultiplo(c, "", "DROP DATABASE `" + c.nome + "`"); }

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Index size/2: with 3 rounds this is the second sorted value, with 4 the third.
  return v[v.size() / 2];
}

}  // namespace estacao
