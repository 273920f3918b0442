// Database access: a small connection pool over MariaDB Connector/C. Every
// statement is a server-side prepared statement and every value a bound
// parameter; prepared statements are kept per connection and reused.
//
// The pool is safe for use from several threads. It opens connections lazily
// (preparing the pool makes none), never holds more than `maxAbertas` at once
// (a caller that finds all of them busy waits for one), keeps at most
// `maxOciosas` idle ones, and retires a connection once it is `maxIdade` old.
// A connection that reports a broken link is discarded, never reused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/erro.h"
#include "common/tempo.h"

struct ConfigBanco {
  std::string usuario;
  std::string senha;
  std::string host;
  std::string porta;  // TCP port as text
  std::string nome;   // database (schema) name
};

struct LimitesPool {
  int maxAbertas = 0;                     // 0: no limit
  int maxOciosas = 2;                     // idle connections kept for reuse
  std::chrono::seconds maxIdade{0};       // 0: connections never age out
};

// A bound parameter: NULL, integer, real or text.
using Parametro = std::variant<std::nullptr_t, long long, double, std::string>;
using Parametros = std::vector<Parametro>;

// One row of a result: every column as text (as the server renders it:
// integers in decimal, date-times as "YYYY-MM-DD HH:MM:SS") or NULL.
struct Linha {
  std::vector<std::optional<std::string>> valores;

  size_t colunas() const { return valores.size(); }
  bool nulo(size_t i) const { return !valores.at(i).has_value(); }
  // The column read into a signed 32-bit integer; fails on NULL, on text that
  // is not an integer and on values outside the 32-bit range.
  Resultado<int> inteiro(size_t i) const;
  Resultado<long long> inteiro64(size_t i) const;
  Resultado<double> real(size_t i) const;
  // Fails on NULL.
  Resultado<std::string> texto(size_t i) const;
  // A date-time column read as local wall-clock time; fails on NULL.
  Resultado<Instante> dataHora(size_t i) const;
};

struct Execucao {
  std::uint64_t linhasAfetadas = 0;
  std::uint64_t ultimoId = 0;
};

class Banco {
 public:
  // Checks the settings and makes the pool; no connection is opened.
  static Resultado<std::unique_ptr<Banco>> preparar(ConfigBanco config, LimitesPool limites = {});
  ~Banco();
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  void definirLimites(LimitesPool limites);

  // Opens (or reuses) a connection and checks that the server answers.
  Resultado<> testar();

  // A statement without a result set.
  Resultado<Execucao> executar(std::string_view sql, const Parametros& parametros = {});

  // A query; `porLinha` is called for every row in order, as the rows arrive
  // from the server (one row is reused, so copy what you keep). The callback
  // runs while the query holds its connection: it may use the pool only when
  // the pool can open another one. An error after some rows were delivered is
  // returned as is (those rows are not delivered again).
  Resultado<> consultar(std::string_view sql, const Parametros& parametros,
                        const std::function<void(const Linha&)>& porLinha);

  // The first row of a query, or nullopt when it returned none.
  Resultado<std::optional<Linha>> consultarLinha(std::string_view sql, const Parametros& parametros = {});

  // Connections open right now (busy and idle); for tests and benchmarks.
  int conexoesAbertas() const;

  struct Conexao;

 private:
  Banco(ConfigBanco config, LimitesPool limites, unsigned porta);
  Resultado<std::unique_ptr<Conexao>> obter();
  void devolver(std::unique_ptr<Conexao> c, bool reutilizavel);
  Resultado<std::unique_ptr<Conexao>> conectar();
  template <class F>
  auto comConexao(F&& f) -> decltype(f(std::declval<Conexao&>()));

  ConfigBanco config_;
  unsigned porta_;
  mutable std::mutex trava_;
  std::condition_variable livre_;
  LimitesPool limites_;
  int abertas_ = 0;
  std::vector<std::unique_ptr<Conexao>> ociosas_;
};

// The five connection settings from DB_USER, DB_PASS, DB_HOST, DB_PORT, DB_NAME.
ConfigBanco lerConfigBanco();

// "?,?,?" with n placeholders (n >= 1), for the id lists of bulk updates.
std::string listaMarcadores(size_t n);
