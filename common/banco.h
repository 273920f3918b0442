// Database access: a small connection pool over MariaDB Connector/C. Every
// statement is a server-side prepared statement and every value a bound
// parameter; prepared statements are kept per connection and reused.
//
// The pool is safe for use from several threads. It opens connections lazily
// (preparing the pool makes none), never holds more than `maxAbertas` at once
// (a caller that finds all of them busy waits for one), keeps at most
// `maxOciosas` idle ones, and retires a connection once it is `maxIdade` old.
// A connection that reports a broken link is discarded, never reused.
//
// Time-outs. A statement (or a connection attempt) that runs out of its
// time-out is not retried: the server did not answer, and asking again would
// only double the wait (see LimitesPool::falharSemResposta for failing fast
// while it stays so).
//
// A connection is lent to one statement at a time and always comes back: when
// the statement ends, when it fails, and when a row callback throws (the
// exception then goes on to the caller and the connection, whose result may be
// half read, is closed rather than kept).
//
// Every connection carries the time-outs of its ConfiguracaoBanco: connecting,
// waiting for the server's answer and sending to it each give up after their
// limit, so a server that stops answering costs a bounded wait, never a hang.
//
// Retries. A statement runs again, once, on another connection only when it
// cannot have reached the server:
//  - an idle connection is checked before it is lent (without a round trip:
//    its socket must have nothing to read and must not be hung up), and one
//    the server has closed is dropped before anything is sent on it;
//  - preparing a statement changes no data, so a link lost while preparing is
//    retried;
//  - a link lost while sending the statement (2006, nothing was sent) is
//    retried.
// A write (executar) is never retried once it may have reached the server:
// after "lost connection during query" (2013) or a time-out it fails, because
// it may already have taken effect. A read (consultar, consultarLinha, testar)
// has no effect on the data, so it is also retried once after a lost link when
// it ran on a reused connection and no row had reached the caller yet; such a
// read may therefore wait up to twice the read time-out.
//
// Transactions (transacao): every statement of one transaction runs on one
// connection, never retried on another. A link lost inside it fails that
// statement and every later one of the transaction, and the transaction as a
// whole; the server rolls back whatever was not committed, so the caller may
// run the whole transaction again.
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
#include "common/opcoes.h"
#include "common/tempo.h"

namespace estacao {

// Time-out defaults (DB_CONNECT_TIMEOUT, DB_READ_TIMEOUT, DB_WRITE_TIMEOUT).
// The read limit also bounds the longest statement: the samplers' bulk update
// of a large window on slow storage (an SD card) must fit in it.
inline constexpr std::chrono::seconds kLimiteConexaoPadrao{5};
inline constexpr std::chrono::seconds kLimiteLeituraPadrao{120};
inline constexpr std::chrono::seconds kLimiteEscritaPadrao{30};

struct ConfiguracaoBanco {
  std::string usuario{};
  std::string senha{};
  std::string host{};
  std::string porta{};  // TCP port as text
  std::string nome{};   // database (schema) name
  // Per connection; whole seconds, at least 1.
  std::chrono::seconds limiteConexao = kLimiteConexaoPadrao;  // connecting, login included
  std::chrono::seconds limiteLeitura = kLimiteLeituraPadrao;  // each wait for the server's answer
  std::chrono::seconds limiteEscrita = kLimiteEscritaPadrao;  // each send to the server
};

struct LimitesPool {
  int maxAbertas = 0;                     // 0: no limit
  int maxOciosas = 2;                     // idle connections kept for reuse
  std::chrono::seconds maxIdade{0};       // 0: connections never age out
  // How long a statement waits for a free connection when all `maxAbertas`
  // are busy; then it fails. 0: as long as it takes.
  std::chrono::milliseconds esperaMaxima{0};
  // While the server does not answer (a statement or a connection ran out of
  // its time-out), statements fail at once instead of each waiting out its own
  // time-out, except one at a time, which tries the server: when that one gets
  // an answer (of any kind) the pool works normally again. For a program that
  // must answer its own clients quickly (the site); off by default.
  bool falharSemResposta = false;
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

// What runs statements: the pool (each statement on any connection) or one
// transaction (every statement on its connection).
class ExecutorSql {
 public:
  virtual ~ExecutorSql() = default;
  // A statement without a result set.
  virtual Resultado<Execucao> executar(std::string_view sql, const Parametros& parametros = {}) = 0;
  // The first row of a query, or nullopt when it returned none.
  virtual Resultado<std::optional<Linha>> consultarLinha(std::string_view sql, const Parametros& parametros = {}) = 0;
};

class Banco : public ExecutorSql {
 public:
  // Checks the settings and makes the pool; no connection is opened.
  static Resultado<std::unique_ptr<Banco>> preparar(ConfiguracaoBanco config, LimitesPool limites = {});
  ~Banco();
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  void definirLimites(LimitesPool limites);

  // Opens (or reuses) a connection and checks that the server answers.
  Resultado<> testar();

  // A statement without a result set.
  Resultado<Execucao> executar(std::string_view sql, const Parametros& parametros = {}) override;

  // Runs `corpo` inside one transaction (START TRANSACTION ... COMMIT) on one
  // connection, which it holds throughout. `corpo` gets the transaction's
  // executor; a failure it returns rolls the transaction back and is
  // returned. Once the link is lost inside the transaction, every later
  // statement fails at once with that error (none goes to another
  // connection), and so does the transaction. A COMMIT whose answer never
  // came (lost link, time-out) leaves the outcome unknown: the error is
  // returned and the caller must find out from the data what happened.
  Resultado<> transacao(const std::function<Resultado<>(ExecutorSql&)>& corpo);

  // A query (a statement without side effects); `porLinha` is called for
  // every row in order, as the rows arrive from the server (one row is reused,
  // so copy what you keep). The callback runs while the query holds its
  // connection: it may use the pool only when the pool can open another one.
  // An error after some rows were delivered is returned as is (those rows are
  // not delivered again). An exception from the callback ends the query and
  // reaches the caller; the connection is not leaked.
  Resultado<> consultar(std::string_view sql, const Parametros& parametros,
                        const std::function<void(const Linha&)>& porLinha);

  // As consultar, but tells a query that failed (nothing delivered: the outer
  // error) from one whose row iteration ended early (the inner error: the rows
  // delivered until then stand, and the caller may use them).
  Resultado<std::optional<Erro>> consultarParcial(std::string_view sql, const Parametros& parametros,
                                                  const std::function<void(const Linha&)>& porLinha);

  // The first row of a query, or nullopt when it returned none.
  Resultado<std::optional<Linha>> consultarLinha(std::string_view sql, const Parametros& parametros = {}) override;

  // Connections open right now (busy and idle); for tests and benchmarks.
  int conexoesAbertas() const;
  // True while the server is taken for silent (LimitesPool::falharSemResposta).
  bool semResposta() const;

  struct Conexao;

 private:
  Banco(ConfiguracaoBanco config, LimitesPool limites, unsigned porta);
  class Emprestimo;
  void devolver(std::unique_ptr<Conexao> c, bool reutilizavel);
  Resultado<std::unique_ptr<Conexao>> conectar();
  template <class F>
  auto comConexao(F&& f, bool leitura) -> decltype(f(std::declval<Conexao&>()));
  // The gate of LimitesPool::falharSemResposta: whether a statement may go to
  // the server now (and whether it is the one trying it), and what it found.
  enum class Acesso { livre, sonda, recusado };
  Acesso entrar();
  void sair(Acesso a, bool esgotou);
  Resultado<std::unique_ptr<Conexao>> obter(bool& esgotou);
  std::chrono::milliseconds limiteComando() const;

  ConfiguracaoBanco config_;
  unsigned porta_;
  mutable std::mutex trava_;
  std::condition_variable livre_;
  LimitesPool limites_;
  int abertas_ = 0;
  std::vector<std::unique_ptr<Conexao>> ociosas_;
  bool semResposta_ = false;  // the last statement or connection ran out of its time-out
  bool sondando_ = false;     // one statement is trying the silent server
};

// The connection settings from the values of DB_USER, DB_PASS, DB_HOST,
// DB_PORT, DB_NAME and the time-outs DB_CONNECT_TIMEOUT, DB_READ_TIMEOUT,
// DB_WRITE_TIMEOUT (declared in common/opcoes_comuns.h).
ConfiguracaoBanco lerConfiguracaoBanco(const ValoresOpcoes& valores);

// "?,?,?" with n placeholders (n >= 1), for the id lists of bulk updates.
std::string listaMarcadores(size_t n);

}  // namespace estacao
