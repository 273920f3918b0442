#include "common/banco.h"

#include <errmsg.h>
#include <mysql.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <mutex>
#include <unordered_map>

#include "common/log.h"

namespace estacao {

namespace {
constexpr size_t kMaxComandosPorConexao = 128;

void iniciarBiblioteca() {
  static std::once_flag uma;
  std::call_once(uma, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Client error numbers that mean the link itself is gone.
bool ligacaoPerdida(unsigned numero) {
  return numero == CR_SERVER_GONE_ERROR || numero == CR_SERVER_LOST || numero == CR_CONNECTION_ERROR ||
         numero == CR_CONN_HOST_ERROR || numero == CR_SERVER_LOST_EXTENDED || numero == 1927 /* ER_CONNECTION_KILLED */ ||
         numero == 1053 /* ER_SERVER_SHUTDOWN */ || numero == 4031 /* ER_CLIENT_INTERACTION_TIMEOUT */;
}

Erro erroDe(unsigned numero, const char* estado, const char* mensagem) {
  if (numero >= 2000 && numero < 3000) return Erro{mensagem, TipoErro::banco, static_cast<int>(numero)};
  return Erro{fmt::format("Error {} ({}): {}", numero, estado, mensagem), TipoErro::banco, static_cast<int>(numero)};
}
}  // namespace

struct Banco::Conexao {
  MYSQL* mysql = nullptr;
  std::chrono::steady_clock::time_point criada;
  std::unordered_map<std::string, MYSQL_STMT*> comandos;
  bool reutilizada = false;

  ~Conexao() {
    for (auto& [_, st] : comandos) mysql_stmt_close(st);
    if (mysql) mysql_close(mysql);
  }

  Resultado<MYSQL_STMT*> comando(std::string_view sql, bool& perdida) {
    std::string chave(sql);
    auto it = comandos.find(chave);
    if (it != comandos.end()) return it->second;
    if (comandos.size() >= kMaxComandosPorConexao) {
      for (auto& [_, st] : comandos) mysql_stmt_close(st);
      comandos.clear();
    }
    MYSQL_STMT* st = mysql_stmt_init(mysql);
    if (!st) {
      perdida = true;
      return falha("mysql_stmt_init: sem memória");
    }
    if (mysql_stmt_prepare(st, chave.data(), chave.size()) != 0) {
      unsigned numero = mysql_stmt_errno(st);
      Erro e = erroDe(numero, mysql_stmt_sqlstate(st), mysql_stmt_error(st));
      perdida = ligacaoPerdida(numero);
      mysql_stmt_close(st);
      return std::unexpected(e);
    }
    comandos.emplace(std::move(chave), st);
    return st;
  }

  void esquecer(std::string_view sql) {
    auto it = comandos.find(std::string(sql));
    if (it != comandos.end()) {
      mysql_stmt_close(it->second);
      comandos.erase(it);
    }
  }
};

namespace {
// Binds the parameters; the storage vectors must outlive the execution.
struct Vinculos {
  std::vector<MYSQL_BIND> binds;
  std::vector<long long> inteiros;
  std::vector<double> reais;
  std::vector<unsigned long> tamanhos;

  explicit Vinculos(const Parametros& ps) : binds(ps.size()), inteiros(ps.size()), reais(ps.size()), tamanhos(ps.size()) {
    for (size_t i = 0; i < ps.size(); ++i) {
      MYSQL_BIND& b = binds[i];
      std::memset(&b, 0, sizeof b);
      const Parametro& p = ps[i];
      if (std::holds_alternative<std::nullptr_t>(p)) {
        b.buffer_type = MYSQL_TYPE_NULL;
      } else if (auto* v = std::get_if<long long>(&p)) {
        inteiros[i] = *v;
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &inteiros[i];
      } else if (auto* d = std::get_if<double>(&p)) {
        reais[i] = *d;
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &reais[i];
      } else {
        const std::string& s = std::get<std::string>(p);
        tamanhos[i] = s.size();
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = const_cast<char*>(s.data());
        b.buffer_length = s.size();
        b.length = &tamanhos[i];
      }
    }
  }
};

struct Falha {
  Erro erro;
  bool perdida;            // the connection's link is gone
  bool naoChegou = false;  // the statement cannot have reached the server, or changes nothing if it did
  bool entregou = false;   // rows had reached the caller
  bool iteracao = false;   // the statement ran; fetching its rows failed
  bool esgotou = false;    // the server did not answer within the time-out
};

// Some leeway under a time-out: a wait that ran this close to its limit ran out of it.
constexpr std::chrono::milliseconds kFolgaLimite{250};

Erro erroSemResposta() {
  return Erro{"o banco de dados não respondeu a tempo e ainda não voltou a responder", TipoErro::banco,
              CR_SERVER_LOST};
}

template <class T>
using Tentativa = std::expected<T, Falha>;

Falha falhaDoComando(MYSQL_STMT* st) {
  unsigned numero = mysql_stmt_errno(st);
  return Falha{erroDe(numero, mysql_stmt_sqlstate(st), mysql_stmt_error(st)), ligacaoPerdida(numero)};
}

// A failed execution: "server has gone away" is what the client reports when
// it could not send the command, so only then is the statement known not to
// have reached the server. "Lost connection during query" (2013) and a
// time-out come after sending: the statement may have run.
Falha falhaDaExecucao(MYSQL_STMT* st) {
  Falha f = falhaDoComando(st);
  f.naoChegou = f.erro.eh(TipoErro::banco, CR_SERVER_GONE_ERROR);
  return f;
}

// An idle connection must have nothing to read: readable means the server
// closed it (end of file, possibly after a farewell error packet), and a
// hang-up or error means the link is gone. Checked without a round trip.
bool ociosaViva(MYSQL* m) {
  my_socket fd = mysql_get_socket(m);
  if (fd == MARIADB_INVALID_SOCKET) return false;
  pollfd p{static_cast<int>(fd), POLLIN, 0};
  int r = ::poll(&p, 1, 0);
  return r == 0;
}

unsigned segundos(std::chrono::seconds s) { return static_cast<unsigned>(std::max<long long>(1, s.count())); }

}  // namespace

Resultado<int> Linha::inteiro(size_t i) const {
  auto v = inteiro64(i);
  if (!v) return std::unexpected(v.error());
  if (*v < INT32_MIN || *v > INT32_MAX) {
    return falha(fmt::format("value {} does not fit a 32-bit integer", *v));
  }
  return static_cast<int>(*v);
}

Resultado<long long> Linha::inteiro64(size_t i) const {
  const auto& v = valores.at(i);
  if (!v) return falha("converting NULL to int is unsupported");
  long long n = 0;
  auto r = std::from_chars(v->data(), v->data() + v->size(), n);
  if (r.ec != std::errc() || r.ptr != v->data() + v->size()) {
    return falha(fmt::format("converting \"{}\" to int: invalid syntax", *v));
  }
  return n;
}

Resultado<double> Linha::real(size_t i) const {
  const auto& v = valores.at(i);
  if (!v) return falha("converting NULL to a real number is unsupported");
  double d = 0;
  auto r = std::from_chars(v->data(), v->data() + v->size(), d);
  if (r.ec != std::errc() || r.ptr != v->data() + v->size()) {
    return falha(fmt::format("converting \"{}\" to a real number: invalid syntax", *v));
  }
  return d;
}

Resultado<std::string> Linha::texto(size_t i) const {
  const auto& v = valores.at(i);
  if (!v) return falha("converting NULL to string is unsupported");
  return *v;
}

Resultado<Instante> Linha::dataHora(size_t i) const {
  const auto& v = valores.at(i);
  if (!v) return falha("converting NULL to a date and time is unsupported");
  auto t = lerDataHora(*v);
  if (!t) return falha(fmt::format("parsing time \"{}\": invalid date-time", *v));
  return *t;
}

// A connection lent to one statement. It goes back to the pool however the
// statement ends: kept for reuse only when devolver(true) says so, closed (and
// its slot freed) on every other path, an exception from a row callback
// included.
class Banco::Emprestimo {
 public:
  Emprestimo(Banco& banco, std::unique_ptr<Conexao> c) : banco_(banco), c_(std::move(c)) {}
  ~Emprestimo() {
    if (c_) banco_.devolver(std::move(c_), false);
  }
  Emprestimo(const Emprestimo&) = delete;
  Emprestimo& operator=(const Emprestimo&) = delete;

  Conexao& conexao() { return *c_; }
  void devolver(bool reutilizavel) { banco_.devolver(std::move(c_), reutilizavel); }

 private:
  Banco& banco_;
  std::unique_ptr<Conexao> c_;
};

Banco::Banco(ConfiguracaoBanco config, LimitesPool limites, unsigned porta)
    : config_(std::move(config)), porta_(porta), limites_(limites) {}

Banco::~Banco() = default;

Resultado<std::unique_ptr<Banco>> Banco::preparar(ConfiguracaoBanco config, LimitesPool limites) {
  iniciarBiblioteca();
  unsigned porta = 0;
  if (!config.porta.empty()) {
    auto r = std::from_chars(config.porta.data(), config.porta.data() + config.porta.size(), porta);
    if (r.ec != std::errc() || r.ptr != config.porta.data() + config.porta.size() || porta > 65535) {
      return falha(fmt::format("invalid port \"{}\" in DB_PORT", config.porta));
    }
  }
  return std::unique_ptr<Banco>(new Banco(std::move(config), limites, porta));
}

void Banco::definirLimites(LimitesPool limites) {
  std::lock_guard t(trava_);
  limites_ = limites;
  while (static_cast<int>(ociosas_.size()) > limites_.maxOciosas) {
    ociosas_.pop_back();
    --abertas_;
  }
  livre_.notify_all();
}

int Banco::conexoesAbertas() const {
  std::lock_guard t(trava_);
  return abertas_;
}

Resultado<std::unique_ptr<Banco::Conexao>> Banco::conectar() {
  if (config_.porta.empty()) return falha(fmt::format("dial tcp {}: missing port in address", config_.host));
  auto c = std::make_unique<Conexao>();
  c->mysql = mysql_init(nullptr);
  if (!c->mysql) return falha("mysql_init: sem memória");
  unsigned protocolo = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(c->mysql, MYSQL_OPT_PROTOCOL, &protocolo);
  mysql_optionsv(c->mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned conexao = segundos(config_.limiteConexao), leitura = segundos(config_.limiteLeitura),
           escrita = segundos(config_.limiteEscrita);
  mysql_optionsv(c->mysql, MYSQL_OPT_CONNECT_TIMEOUT, &conexao);
  mysql_optionsv(c->mysql, MYSQL_OPT_READ_TIMEOUT, &leitura);
  mysql_optionsv(c->mysql, MYSQL_OPT_WRITE_TIMEOUT, &escrita);
  const char* host = config_.host.empty() ? "127.0.0.1" : config_.host.c_str();
  if (!mysql_real_connect(c->mysql, host, config_.usuario.c_str(), config_.senha.c_str(), config_.nome.c_str(), porta_,
                          nullptr, 0)) {
    return std::unexpected(erroDe(mysql_errno(c->mysql), mysql_sqlstate(c->mysql), mysql_error(c->mysql)));
  }
  c->criada = std::chrono::steady_clock::now();
  return c;
}

std::chrono::milliseconds Banco::limiteComando() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::min(config_.limiteLeitura, config_.limiteEscrita));
}

Banco::Acesso Banco::entrar() {
  std::lock_guard t(trava_);
  if (!limites_.falharSemResposta || !semResposta_) return Acesso::livre;
  if (sondando_) return Acesso::recusado;
  sondando_ = true;
  return Acesso::sonda;
}

void Banco::sair(Acesso a, bool esgotou) {
  if (a == Acesso::recusado) return;
  std::lock_guard t(trava_);
  if (a == Acesso::sonda) sondando_ = false;
  if (!limites_.falharSemResposta) return;
  if (esgotou) {
    if (!semResposta_) escreverLog("[DB] O banco de dados não respondeu a tempo; pedidos falham na hora até ele responder.");
    semResposta_ = true;
  } else if (semResposta_) {
    escreverLog("[DB] O banco de dados voltou a responder.");
    semResposta_ = false;
  }
}

bool Banco::semResposta() const {
  std::lock_guard t(trava_);
  return limites_.falharSemResposta && semResposta_;
}

Resultado<std::unique_ptr<Banco::Conexao>> Banco::obter(bool& esgotou) {
  esgotou = false;
  std::vector<std::unique_ptr<Conexao>> descartadas;  // closed after the lock is let go
  std::unique_lock t(trava_);
  const auto prazo = std::chrono::steady_clock::now() + limites_.esperaMaxima;
  for (;;) {
    while (!ociosas_.empty()) {
      auto c = std::move(ociosas_.back());
      ociosas_.pop_back();
      bool velha = limites_.maxIdade.count() > 0 && std::chrono::steady_clock::now() - c->criada >= limites_.maxIdade;
      if (velha || !ociosaViva(c->mysql)) {
        --abertas_;
        descartadas.push_back(std::move(c));
        continue;
      }
      c->reutilizada = true;
      t.unlock();
      return c;
    }
    if (limites_.maxAbertas <= 0 || abertas_ < limites_.maxAbertas) {
      ++abertas_;
      t.unlock();
      descartadas.clear();
      const auto inicio = std::chrono::steady_clock::now();
      auto c = conectar();
      if (!c) {
        esgotou = std::chrono::steady_clock::now() - inicio >= config_.limiteConexao - kFolgaLimite;
        t.lock();
        --abertas_;
        livre_.notify_one();
      }
      return c;
    }
    if (limites_.esperaMaxima.count() <= 0) {
      livre_.wait(t);
    } else if (livre_.wait_until(t, prazo) == std::cv_status::timeout) {
      // Every connection has been busy for that long: for whoever waits, the
      // server is not answering.
      esgotou = true;
      return falha(fmt::format("nenhuma conexão livre com o banco em {} ms: todas ocupadas",
                               limites_.esperaMaxima.count()));
    }
  }
}

void Banco::devolver(std::unique_ptr<Conexao> c, bool reutilizavel) {
  std::unique_ptr<Conexao> fechar;
  {
    std::lock_guard t(trava_);
    bool velha = limites_.maxIdade.count() > 0 && std::chrono::steady_clock::now() - c->criada >= limites_.maxIdade;
    if (!reutilizavel || velha || static_cast<int>(ociosas_.size()) >= limites_.maxOciosas) {
      --abertas_;
      fechar = std::move(c);
    } else {
      ociosas_.push_back(std::move(c));
    }
    livre_.notify_one();
  }
  // `fechar` closes the connection outside the lock.
}

// Runs f on a lent connection and tries it once more on another connection
// when the link was lost and the work cannot have taken effect (see the
// header: never a write that may have reached the server). `leitura` says the
// work changes no data.
template <class F>
auto Banco::comConexao(F&& f, bool leitura) -> decltype(f(std::declval<Conexao&>())) {
  const Acesso acesso = entrar();
  if (acesso == Acesso::recusado) return std::unexpected(Falha{erroSemResposta(), false});
  bool esgotou = false;
  struct Saida {
    Banco& b;
    Acesso a;
    bool& e;
    ~Saida() { b.sair(a, e); }
  } saida{*this, acesso, esgotou};
  for (int tentativa = 0;; ++tentativa) {
    auto c = obter(esgotou);
    if (!c) {
      Falha f{c.error(), false};
      f.esgotou = esgotou;
      return std::unexpected(f);
    }
    Emprestimo emprestimo(*this, std::move(*c));
    bool reutilizada = emprestimo.conexao().reutilizada;
    const auto inicio = std::chrono::steady_clock::now();
    auto r = f(emprestimo.conexao());
    if (r) {
      emprestimo.devolver(true);
      return r;
    }
    Falha& falhaAtual = r.error();
    // A lost link after waiting out the time-out: the server did not answer.
    falhaAtual.esgotou = falhaAtual.perdida &&
                         std::chrono::steady_clock::now() - inicio >= limiteComando() - kFolgaLimite;
    esgotou = falhaAtual.esgotou;
    emprestimo.devolver(!falhaAtual.perdida);
    bool semEfeito = falhaAtual.naoChegou || (leitura && reutilizada && !falhaAtual.entregou);
    if (!(tentativa == 0 && falhaAtual.perdida && semEfeito && !falhaAtual.esgotou)) return r;
  }
}

Resultado<> Banco::testar() {
  auto r = comConexao([](Conexao& c) -> Tentativa<bool> {
    if (mysql_ping(c.mysql) != 0) {
      unsigned n = mysql_errno(c.mysql);
      return std::unexpected(Falha{erroDe(n, mysql_sqlstate(c.mysql), mysql_error(c.mysql)), true});
    }
    return true;
  }, true);
  if (!r) return std::unexpected(r.error().erro);
  return {};
}

namespace {
// One statement without a result set on connection `c`.
Tentativa<Execucao> executarNa(Banco::Conexao& c, std::string_view sql, const Parametros& parametros) {
  bool perdida = false;
  auto st = c.comando(sql, perdida);
  // Preparing changes no data: a link lost there may be retried.
  if (!st) return std::unexpected(Falha{st.error(), perdida, true});
  Vinculos v(parametros);
  if (mysql_stmt_param_count(*st) != parametros.size()) {
    return std::unexpected(Falha{Erro{fmt::format("sql: expected {} arguments, got {}", mysql_stmt_param_count(*st), parametros.size())}, false});
  }
  if (!parametros.empty() && mysql_stmt_bind_param(*st, v.binds.data())) return std::unexpected(falhaDoComando(*st));
  if (mysql_stmt_execute(*st) != 0) {
    Falha f = falhaDaExecucao(*st);
    if (f.perdida) c.esquecer(sql);
    return std::unexpected(f);
  }
  Execucao e{mysql_stmt_affected_rows(*st), mysql_stmt_insert_id(*st)};
  if (mysql_stmt_field_count(*st) > 0) mysql_stmt_free_result(*st);
  return e;
}

// One query on connection `c`, its rows handed to `porLinha` as they arrive.
Tentativa<bool> consultarNa(Banco::Conexao& c, std::string_view sql, const Parametros& parametros,
                            const std::function<void(const Linha&)>& porLinha) {
  bool perdida = false;
  auto st = c.comando(sql, perdida);
  if (!st) return std::unexpected(Falha{st.error(), perdida, true});
  MYSQL_STMT* s = *st;
  if (mysql_stmt_param_count(s) != parametros.size()) {
    return std::unexpected(Falha{Erro{fmt::format("sql: expected {} arguments, got {}", mysql_stmt_param_count(s), parametros.size())}, false});
  }
  Vinculos v(parametros);
  if (!parametros.empty() && mysql_stmt_bind_param(s, v.binds.data())) return std::unexpected(falhaDoComando(s));
  if (mysql_stmt_execute(s) != 0) {
    Falha f = falhaDaExecucao(s);
    if (f.perdida) c.esquecer(sql);
    return std::unexpected(f);
  }
  unsigned ncol = mysql_stmt_field_count(s);
  std::vector<MYSQL_BIND> res(ncol);
  std::vector<std::string> buffers(ncol, std::string(64, '\0'));
  std::vector<unsigned long> tamanhos(ncol);
  std::vector<my_bool> nulos(ncol), erros(ncol);
  for (unsigned i = 0; i < ncol; ++i) {
    std::memset(&res[i], 0, sizeof(MYSQL_BIND));
    res[i].buffer_type = MYSQL_TYPE_STRING;
    res[i].buffer = buffers[i].data();
    res[i].buffer_length = buffers[i].size();
    res[i].length = &tamanhos[i];
    res[i].is_null = &nulos[i];
    res[i].error = &erros[i];
  }
  if (ncol > 0 && mysql_stmt_bind_result(s, res.data()) != 0) {
    Falha f = falhaDoComando(s);
    mysql_stmt_free_result(s);
    return std::unexpected(f);
  }
  // Rows are streamed from the server one at a time into one reused row,
  // so a large result never sits in memory whole.
  Linha l;
  l.valores.resize(ncol);
  bool entregou = false;
  for (;;) {
    int f = mysql_stmt_fetch(s);
    if (f == MYSQL_NO_DATA) break;
    if (f == 1) {
      Falha falhaLeitura = falhaDoComando(s);
      // An error packet in the middle of the rows is kept on the connection,
      // not on the statement.
      if (mysql_stmt_errno(s) == 0 && mysql_errno(c.mysql) != 0) {
        unsigned numero = mysql_errno(c.mysql);
        falhaLeitura = Falha{erroDe(numero, mysql_sqlstate(c.mysql), mysql_error(c.mysql)), ligacaoPerdida(numero)};
      }
      // Rows already handed out must not be handed out again by a retry.
      falhaLeitura.entregou = entregou;
      falhaLeitura.iteracao = true;
      mysql_stmt_free_result(s);
      if (falhaLeitura.perdida) c.esquecer(sql);
      return std::unexpected(falhaLeitura);
    }
    for (unsigned i = 0; i < ncol; ++i) {
      if (nulos[i]) {
        l.valores[i].reset();
      } else if (tamanhos[i] <= buffers[i].size()) {
        if (!l.valores[i]) l.valores[i].emplace();
        l.valores[i]->assign(buffers[i].data(), tamanhos[i]);
      } else {
        std::string grande(tamanhos[i], '\0');
        MYSQL_BIND b;
        std::memset(&b, 0, sizeof b);
        b.buffer_type = MYSQL_TYPE_STRING;
        b.buffer = grande.data();
        b.buffer_length = grande.size();
        mysql_stmt_fetch_column(s, &b, i, 0);
        l.valores[i] = std::move(grande);
      }
    }
    entregou = true;
    porLinha(l);
  }
  mysql_stmt_free_result(s);
  return true;
}
}  // namespace

Resultado<Execucao> Banco::executar(std::string_view sql, const Parametros& parametros) {
  auto r = comConexao([&](Conexao& c) { return executarNa(c, sql, parametros); }, false);
  if (!r) return std::unexpected(r.error().erro);
  return *r;
}

namespace {
// The executor of one transaction: every statement on its one connection.
// After a lost link nothing more is sent; every statement fails with that error.
class ExecutorTransacao : public ExecutorSql {
 public:
  // `esgota`: a statement whose link was lost after this long ran out of its time-out.
  ExecutorTransacao(Banco::Conexao& c, std::chrono::steady_clock::duration esgota) : c_(c), esgota_(esgota) {}

  Resultado<Execucao> executar(std::string_view sql, const Parametros& parametros) override {
    if (perda_) return std::unexpected(*perda_);
    const auto inicio = std::chrono::steady_clock::now();
    auto r = executarNa(c_, sql, parametros);
    if (!r) return std::unexpected(anotar(r.error(), inicio));
    return *r;
  }

  Resultado<std::optional<Linha>> consultarLinha(std::string_view sql, const Parametros& parametros) override {
    if (perda_) return std::unexpected(*perda_);
    std::optional<Linha> primeira;
    const auto inicio = std::chrono::steady_clock::now();
    auto r = consultarNa(c_, sql, parametros, [&](const Linha& l) {
      if (!primeira) primeira = l;
    });
    if (!r) return std::unexpected(anotar(r.error(), inicio));
    return primeira;
  }

  bool perdida() const { return perda_.has_value(); }
  bool esgotou() const { return esgotou_; }

 private:
  Erro anotar(const Falha& f, std::chrono::steady_clock::time_point inicio) {
    if (f.perdida) {
      perda_ = f.erro;
      esgotou_ = std::chrono::steady_clock::now() - inicio >= esgota_;
    }
    return f.erro;
  }

  Banco::Conexao& c_;
  std::chrono::steady_clock::duration esgota_;
  std::optional<Erro> perda_;
  bool esgotou_ = false;
};

constexpr std::string_view kIniciar = "START TRANSACTION";
constexpr std::string_view kConfirmar = "COMMIT";
constexpr std::string_view kDesfazer = "ROLLBACK";
}  // namespace

Resultado<> Banco::transacao(const std::function<Resultado<>(ExecutorSql&)>& corpo) {
  const Acesso acesso = entrar();
  if (acesso == Acesso::recusado) return std::unexpected(erroSemResposta());
  bool esgotou = false;
  struct Saida {
    Banco& b;
    Acesso a;
    bool& e;
    ~Saida() { b.sair(a, e); }
  } saida{*this, acesso, esgotou};
  // Only the start may go to another connection: nothing has happened yet.
  std::optional<Emprestimo> emprestimo;
  for (int tentativa = 0;; ++tentativa) {
    auto c = obter(esgotou);
    if (!c) return std::unexpected(c.error());
    emprestimo.emplace(*this, std::move(*c));
    bool reutilizada = emprestimo->conexao().reutilizada;
    const auto inicio = std::chrono::steady_clock::now();
    auto r = executarNa(emprestimo->conexao(), kIniciar, {});
    if (r) break;
    bool perdida = r.error().perdida;
    esgotou = perdida && std::chrono::steady_clock::now() - inicio >= limiteComando() - kFolgaLimite;
    emprestimo->devolver(!perdida);
    emprestimo.reset();
    if (!(tentativa == 0 && perdida && !esgotou && (reutilizada || r.error().naoChegou))) {
      return std::unexpected(r.error().erro);
    }
  }
  ExecutorTransacao tx(emprestimo->conexao(), limiteComando() - kFolgaLimite);
  Resultado<> feito = corpo(tx);
  if (feito) {
    if (auto r = tx.executar(kConfirmar, {}); !r) feito = std::unexpected(r.error());
    else {
      emprestimo->devolver(true);
      return {};
    }
  } else if (!tx.perdida() && tx.executar(kDesfazer, {})) {
    emprestimo->devolver(true);
    return feito;
  }
  esgotou = tx.esgotou();
  // A connection whose transaction may still be open is not lent again.
  emprestimo->devolver(false);
  return feito;
}

Resultado<> Banco::consultar(std::string_view sql, const Parametros& parametros,
                             const std::function<void(const Linha&)>& porLinha) {
  auto r = consultarParcial(sql, parametros, porLinha);
  if (!r) return std::unexpected(r.error());
  if (*r) return std::unexpected(**r);
  return {};
}

Resultado<std::optional<Erro>> Banco::consultarParcial(std::string_view sql, const Parametros& parametros,
                                                       const std::function<void(const Linha&)>& porLinha) {
  auto r = comConexao([&](Conexao& c) { return consultarNa(c, sql, parametros, porLinha); }, true);
  if (!r) {
    if (r.error().iteracao) return std::optional<Erro>(r.error().erro);
    return std::unexpected(r.error().erro);
  }
  return std::optional<Erro>();
}

Resultado<std::optional<Linha>> Banco::consultarLinha(std::string_view sql, const Parametros& parametros) {
  std::optional<Linha> primeira;
  auto r = consultar(sql, parametros, [&](const Linha& l) {
    if (!primeira) primeira = l;
  });
  if (!r) return std::unexpected(r.error());
  return primeira;
}

ConfiguracaoBanco lerConfiguracaoBanco(const ValoresOpcoes& v) {
  ConfiguracaoBanco c{v.texto("DB_USER"), v.texto("DB_PASS"), v.texto("DB_HOST"), v.texto("DB_PORT"), v.texto("DB_NAME")};
  c.limiteConexao = v.segundos("DB_CONNECT_TIMEOUT");
  c.limiteLeitura = v.segundos("DB_READ_TIMEOUT");
  c.limiteEscrita = v.segundos("DB_WRITE_TIMEOUT");
  return c;
}

std::string listaMarcadores(size_t n) {
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += '?';
  }
  return s;
}

}  // namespace estacao
