/*
 * Gives each test its own database. The constructor creates a uniquely named database on the
 * server, optionally loads the schema as multi-statement text, and then opens a pool on it. The
 * destructor closes the pool and drops the database. Setup SQL goes through short-lived raw client
 * connections, while valor and contar read through the pool. Connection and SQL failures mark the
 * test as failed but do not stop it.
 */
#include "tests/apoio/banco_teste.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace estacao {

namespace {
std::string env(const char* nome, const char* padrao) {
  const char* v = std::getenv(nome);
  // An empty value counts as unset, so each variable then falls back to its default.
  return v && *v ? v : padrao;
}

MYSQL* conectarServidor(const ConfiguracaoBanco& c, const char* banco) {
  MYSQL* m = mysql_init(nullptr);
  // TCP is forced so that a host such as localhost is reached on the given port rather than
  // through a local socket.
  unsigned protocolo = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocolo);
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(m, c.host.c_str(), c.usuario.c_str(), c.senha.c_str(), banco,
                          static_cast<unsigned>(std::stoi(c.porta)), nullptr, CLIENT_MULTI_STATEMENTS)) {
    std::string e = mysql_error(m);
    mysql_close(m);
    ADD_FAILURE() << "test database server unreachable (" << c.host << ":" << c.porta << "): " << e
                  << " — run the tests through scripts/test.sh";
    return nullptr;
  }
  return m;
}

void executarMultiplo(MYSQL* m, const std::string& texto) {
  if (mysql_real_query(m, texto.data(), texto.size()) != 0) {
    ADD_FAILURE() << "SQL failed: " << mysql_error(m) << "\n" << texto.substr(0, 400);
    return;
  }
  // Every result of a multi-statement query has to be drained before the connection is reused or
  // closed. mysql_next_result returns 0 while more results remain.
  do {
    MYSQL_RES* r = mysql_store_result(m);
    if (r) mysql_free_result(r);
  } while (mysql_next_result(m) == 0);
  // mysql_next_result also stops on a failing later statement, so the error number is checked to
  // report that failure.
  if (mysql_errno(m)) ADD_FAILURE() << "SQL failed: " << mysql_error(m) << "\n" << texto.substr(0, 400);
}
}  // namespace

std::string caminhoFonte(const std::string& relativo) { return std::string(ESTACAO_FONTE) + "/" + relativo; }

namespace {

// The test server the test command started (TEST_DB_*).
ConfiguracaoBanco servidorDeTeste() {
  ConfiguracaoBanco c;
  c.host = env("TEST_DB_HOST", "127.0.0.1");
  c.porta = env("TEST_DB_PORT", "3306");
  c.usuario = env("TEST_DB_USER", "root");
  c.senha = env("TEST_DB_PASS", "");
  return c;
}

}  // namespace

BancoTeste::BancoTeste(bool carregarSchema) : BancoTeste(servidorDeTeste(), carregarSchema) {}

BancoTeste::BancoTeste(const ConfiguracaoBanco& servidor, bool carregarSchema) {
  static std::atomic<int> contador{0};
  std::random_device rd;
  config_ = servidor;
  // The process id, a per-process counter and a random number keep parallel test processes, and
  // fixtures within one process, from sharing a name, e.g. t_4242_0_17321.
  config_.nome = "t_" + std::to_string(getpid()) + "_" + std::to_string(contador++) + "_" + std::to_string(rd() % 100000);
  MYSQL* m = conectarServidor(config_, nullptr);
  // On an unreachable server the constructor stops here; the failure has already been reported.
  if (!m) return;
  executarMultiplo(m, "CREATE DATABASE `" + config_.nome + "` CHARACTER SET utf8mb4");
  mysql_close(m);
  if (carregarSchema) {
    std::ifstream f(caminhoFonte("sql/schema.sql"));
    std::stringstream ss;
    ss << f.rdbuf();
    sql(ss.str());
  }
  // The pool is opened only after the schema is in place, on the new database's name.
  auto b = Banco::preparar(config_);
  banco_ = std::move(*b);
}

BancoTeste::~BancoTeste() {
  // The pool goes first, so none of its connections is still open on the database when it is
  // dropped.
  banco_.reset();
  ConfiguracaoBanco semBanco = config_;
  // Connects with no default database, since the one named in config_ is about to be dropped.
  MYSQL* m = conectarServidor(semBanco, nullptr);
  if (!m) return;
  executarMultiplo(m, "DROP DATABASE IF EXISTS `" + config_.nome + "`");
  mysql_close(m);
}

std::map<std::string, std::string> BancoTeste::ambiente() const {
  return {{"DB_USER", config_.usuario},
          {"DB_PASS", config_.senha},
          {"DB_HOST", config_.host},
          {"DB_PORT", config_.porta},
          {"DB_NAME", config_.nome}};
}

void BancoTeste::sql(const std::string& texto) {
  MYSQL* m = conectarServidor(config_, config_.nome.c_str());
  if (!m) return;
  executarMultiplo(m, texto);
  mysql_close(m);
}

std::string BancoTeste::valor(const std::string& consulta) {
  auto r = banco_->consultarLinha(consulta);
  if (!r) {
    ADD_FAILURE() << consulta << ": " << r.error().texto;
    return {};
  }
  if (!*r) {
    ADD_FAILURE() << consulta << ": no row";
    return {};
  }
  return (*r)->valores.at(0).value_or("");
}

long long BancoTeste::contar(const std::string& consulta) {
  long long n = 0;
  // Rows are counted as they stream in. On a failure the test is failed, and the rows seen before
  // the failure are still counted.
  auto r = banco_->consultar(consulta, {}, [&](const Linha&) { ++n; });
  if (!r) ADD_FAILURE() << consulta << ": " << r.error().texto;
  return n;
}

}  // namespace estacao
