/*
 * Exercises the Banco pool against a test database: bound parameters and typed column reads,
 * server and client errors, caps on open connections, replacement of killed connections, time-outs
 * behind a silent relay, which statements are retried after a lost link, iteration that fails
 * partway, time-outs read from option text, and transactions that lose their connection.
 * BancoTeste supplies the database and raw SQL helpers. ProxyTcp sits between pool and server and
 * can go silent or cut the link after a statement. terminaEmAte bounds calls that could hang, so a
 * missing time-out fails the test instead of blocking it. Pools built with LimitesPool{1, 1, 0s}
 * hold a single connection, so a leaked or replaced connection shows directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/banco.h"
#include "common/opcoes_comuns.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/proxy_tcp.h"

using namespace estacao;

TEST(Banco, ParametrosLigadosELeituraDeColunas) {
  BancoTeste bt;
  Banco& b = bt.banco();
  // 65535, the largest 16-bit value, must read back unchanged as id_mensagem.
  auto ins = b.executar(
      "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
      "tempo_ocupacao_ms) VALUES (?, ?, ?, ?, ?)",
      {65535LL, 3LL, 150LL, 2LL, 270LL});
  ASSERT_TRUE(ins) << ins.error().texto;
  EXPECT_EQ(ins->linhasAfetadas, 1u);
  EXPECT_GT(ins->ultimoId, 0u);

  auto l = b.consultarLinha(
      "SELECT id_mensagem, numero_faixa, data_hora_registro, consolidado, NULL FROM leituras_trafego WHERE id = ?",
      {static_cast<long long>(ins->ultimoId)});
  ASSERT_TRUE(l) << l.error().texto;
  ASSERT_TRUE(l->has_value());
  EXPECT_EQ(*(*l)->inteiro(0), 65535);
  EXPECT_EQ(*(*l)->inteiro(1), 3);
  // The insert gave no data_hora_registro or consolidado, yet a date and a 0 are read back, so
  // both come from the table's defaults.
  EXPECT_TRUE((*l)->dataHora(2));
  EXPECT_EQ(*(*l)->inteiro(3), 0);
  // Column 4 is a literal NULL: nulo() reports it, and the typed readers inteiro and texto return
  // empty rather than a value.
  EXPECT_TRUE((*l)->nulo(4));
  EXPECT_FALSE((*l)->inteiro(4));
  EXPECT_FALSE((*l)->texto(4));
}

TEST(Banco, TextoMaliciosoNuncaMudaOComando) {
  BancoTeste bt;
  Banco& b = bt.banco();
  std::string ataque = "x'); DROP TABLE dicionario_eventos; --";
  // The text holds a quote, a semicolon and a comment marker. Bound as a parameter, it is stored
  // verbatim and the table keeps its other rows.
  ASSERT_TRUE(b.executar("INSERT INTO dicionario_eventos (codigo, descricao) VALUES (?, ?)", {500LL, ataque}));
  EXPECT_EQ(bt.valor("SELECT descricao FROM dicionario_eventos WHERE codigo = 500"), ataque);
  EXPECT_GT(bt.contar("SELECT codigo FROM dicionario_eventos"), 1);
}

TEST(Banco, SemLinhaETextoLongo) {
  BancoTeste bt;
  Banco& b = bt.banco();
  // An id of -1 matches no row: the call succeeds and holds an empty optional, not an error.
  auto vazio = b.consultarLinha("SELECT id FROM leituras_trafego WHERE id = ?", {-1LL});
  ASSERT_TRUE(vazio);
  EXPECT_FALSE(vazio->has_value());
  std::string longo(200, 'a');
  ASSERT_TRUE(b.executar("INSERT INTO dicionario_eventos (codigo, descricao) VALUES (?, ?)", {501LL, longo}));
  EXPECT_EQ(bt.valor("SELECT descricao FROM dicionario_eventos WHERE codigo = 501"), longo);
}

TEST(Banco, ErroDoServidorTrazNumeroETexto) {
  BancoTeste bt;
  auto r = bt.banco().executar("SELECT * FROM tabela_que_nao_existe");
  ASSERT_FALSE(r);
  // 1146 is the server's number for a missing table; the error carries both the number and the
  // server's text with its SQLSTATE.
  EXPECT_TRUE(r.error().eh(TipoErro::banco, 1146)) << r.error().codigo;
  EXPECT_NE(r.error().texto.find("Error 1146 (42S02)"), std::string::npos) << r.error().texto;
}

TEST(Banco, InteiroForaDeTrintaEDoisBitsFalha) {
  Linha l;
  l.valores = {std::string("2147483648"), std::string("-2147483648"), std::string("1.5"), std::string("abc")};
  // 2147483648 is one past INT32_MAX and fails, while -2147483648 is exactly INT32_MIN and fits. A
  // fraction or non-digits also fail instead of being truncated.
  EXPECT_FALSE(l.inteiro(0));
  EXPECT_EQ(*l.inteiro(1), INT32_MIN);
  EXPECT_FALSE(l.inteiro(2));
  EXPECT_FALSE(l.inteiro(3));
}

TEST(Banco, LimiteDeConexoesAbertasFazEsperar) {
  BancoTeste bt;
  // At most 2 connections open at once; once the burst is over, no more than 1 may stay open.
  auto pool = Banco::preparar(bt.config(), LimitesPool{2, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(pool);
  std::atomic<int> maximo{0}, ok{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) {
    // Eight threads each hold a connection for 50 ms, so most of them must wait for one of the
    // two.
    ts.emplace_back([&] {
      auto r = (*pool)->consultarLinha("SELECT SLEEP(0.05)");
      int agora = (*pool)->conexoesAbertas();
      int m = maximo.load();
      // Lock-free running maximum: compare_exchange_weak reloads m when it fails, and the loop
      // stops once the stored peak is at least agora.
      while (agora > m && !maximo.compare_exchange_weak(m, agora)) {
      }
      if (r) ++ok;
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_LE(maximo.load(), 2);
  EXPECT_LE((*pool)->conexoesAbertas(), 1);
}

TEST(Banco, ServidorInalcancavelFalhaNoTeste) {
  ConfiguracaoBanco c{"u", "p", "127.0.0.1", "1", "nada"};
  auto pool = Banco::preparar(c);
  ASSERT_TRUE(pool);  // preparing makes no connection
  auto r = (*pool)->testar();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().texto.empty());
  // A port that is not a number is refused by preparar itself, before any connection is tried.
  EXPECT_FALSE(Banco::preparar(ConfiguracaoBanco{"u", "p", "h", "porta", "n"}));
}

TEST(Banco, ConexaoDerrubadaESubstituida) {
  BancoTeste bt;
  auto pool = Banco::preparar(bt.config(), LimitesPool{1, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(pool);
  auto id = (*pool)->consultarLinha("SELECT CONNECTION_ID()");
  ASSERT_TRUE(id && *id);
  // The pool's only connection is killed from outside; the next query must still return 1, on a
  // new connection.
  bt.sql("KILL " + *(**id).valores[0]);
  auto r = (*pool)->consultarLinha("SELECT 1");
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*(**r).inteiro(0), 1);
}

TEST(Banco, EsquemaCarregadoDuasVezesEInofensivo) {
  BancoTeste bt;
  long long categorias = bt.contar("SELECT id FROM categorias_veiculo");
  // Loading the schema a second time must not duplicate seed rows. The categories keep their
  // count, configuracoes_sistema keeps one row with its flag at 0, and each listed event code
  // appears once.
  std::ifstream f(caminhoFonte("sql/schema.sql"));
  std::stringstream ss;
  ss << f.rdbuf();
  bt.sql(ss.str());
  EXPECT_EQ(bt.contar("SELECT id FROM categorias_veiculo"), categorias);
  EXPECT_EQ(bt.contar("SELECT id FROM configuracoes_sistema"), 1);
  EXPECT_EQ(bt.valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "0");
  for (int codigo : {101, 102, 104}) {
    EXPECT_EQ(bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo = " + std::to_string(codigo)), 1);
  }
}

TEST(Banco, InsercaoSemDataUsaHoraAtualETruncarFunciona) {
  BancoTeste bt;
  bt.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms) VALUES (1, 100, 100)");
  EXPECT_EQ(bt.valor("SELECT consolidado FROM leituras_trafego"), "0");
  // The default time must be within 60 seconds of the server's NOW(); 1 is the comparison's true.
  EXPECT_EQ(bt.valor("SELECT TIMESTAMPDIFF(SECOND, data_hora_registro, NOW()) < 60 FROM leituras_trafego"), "1");
  // One sql call carries three statements, each truncating a table.
  bt.sql("TRUNCATE TABLE leituras_trafego; TRUNCATE TABLE amostras_geradas; TRUNCATE TABLE eventos_sistema");
  EXPECT_EQ(bt.contar("SELECT id FROM leituras_trafego"), 0);
}

namespace {

// Runs `f` on a thread of its own and waits for it at most `limite`. When it
// has not ended by then, `destravar` is called (so the thread can end and be
// joined) and the result is false.
bool terminaEmAte(const std::function<void()>& f, const std::function<void()>& destravar,
                  std::chrono::seconds limite = std::chrono::seconds(30)) {
  // Atomic because the worker writes it while this thread polls it.
  std::atomic<bool> terminou{false};
  std::thread t([&] {
    f();
    terminou = true;
  });
  bool aTempo = esperarAte([&] { return terminou.load(); }, limite);
  // destravar must make f return, or the join below would block for ever.
  if (!aTempo) destravar();
  // The join always happens, so everything f captured by reference outlives the thread.
  t.join();
  return aTempo;
}

// The test database reached through a relay, with short time-outs.
ConfiguracaoBanco viaProxy(const BancoTeste& bt, const ProxyTcp& proxy) {
  ConfiguracaoBanco c = bt.config();
  c.porta = std::to_string(proxy.porta());
  // One second for each phase, so a call against a silent relay fails quickly.
  c.limiteConexao = c.limiteLeitura = c.limiteEscrita = std::chrono::seconds(1);
  return c;
}

}  // namespace

TEST(Banco, ExcecaoNoCallbackNaoPrendeAUnicaConexao) {
  BancoTeste bt;
  bt.sql("INSERT INTO dicionario_eventos (codigo, descricao) VALUES (900, 'a'), (901, 'b'), (902, 'c')");
  auto pool = Banco::preparar(bt.config(), LimitesPool{1, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(pool);
  Banco& b = **pool;
  // More throwing queries than the pool has connections: a leaked slot would
  // make the second one wait for ever.
  for (int i = 0; i < 3; ++i) {
    int linhas = 0;
    // Each run throws at the second row. The exception must reach the caller, and the single
    // connection must go back to the pool.
    EXPECT_THROW((void)b.consultar("SELECT codigo FROM dicionario_eventos WHERE codigo >= 900 ORDER BY codigo", {},
                                   [&](const Linha&) {
                                     if (++linhas == 2) throw std::runtime_error("falha no callback");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(linhas, 2);
  }
  Resultado<std::optional<Linha>> depois = falha("não executada");
  // With a leaked slot this call would wait. Raising the cap to 5 lets it through, so the thread
  // can be joined and the test fails instead of hanging.
  bool terminou = terminaEmAte([&] { depois = b.consultarLinha("SELECT COUNT(*) FROM dicionario_eventos WHERE codigo >= 900"); },
                               [&] { b.definirLimites(LimitesPool{5, 1, std::chrono::seconds(0)}); });
  ASSERT_TRUE(terminou) << "the next query waited for a slot that was never given back";
  ASSERT_TRUE(depois) << depois.error().texto;
  // Three rows show the throwing queries changed nothing.
  EXPECT_EQ(*(**depois).inteiro(0), 3);
  EXPECT_LE(b.conexoesAbertas(), 1);
}

TEST(Banco, ServidorQueNaoRespondeEsbarraNosLimitesDeTempo) {
  BancoTeste bt;
  struct Caso {
    const char* nome;
    bool aquecer;  // a connection is open (and idle) before the relay goes silent
    std::function<Resultado<>(Banco&)> chamada;
  };
  const Caso casos[] = {
      {"connect: a listener that never greets", false, [](Banco& b) { return b.testar(); }},
      {"read: the answer never comes", true,
       [](Banco& b) -> Resultado<> {
         auto r = b.consultarLinha("SELECT 1");
         if (!r) return std::unexpected(r.error());
         return {};
       }},
      {"write: the answer never comes", true,
       [](Banco& b) -> Resultado<> {
         auto r = b.executar("INSERT INTO dicionario_eventos (codigo, descricao) VALUES (?, 'x')", {910LL});
         if (!r) return std::unexpected(r.error());
         return {};
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // A fresh relay and pool for each case, so one case's silenced relay leaves the next
    // untouched.
    auto proxy = std::make_unique<ProxyTcp>(std::stoi(bt.config().porta));
    auto pool = Banco::preparar(viaProxy(bt, *proxy), LimitesPool{2, 2, std::chrono::seconds(0)});
    ASSERT_TRUE(pool);
    if (c.aquecer) {
      // Opening a connection first means the read and write cases hit their time-outs on an
      // established link, not while connecting.
      ASSERT_TRUE((*pool)->testar());
    }
    proxy->calar();
    Resultado<> r;
    // Closing the relay's sockets is what would end a call without time-outs.
    bool terminou = terminaEmAte([&] { r = c.chamada(**pool); }, [&] { proxy.reset(); });
    ASSERT_TRUE(terminou) << "no time-out: the call waited until the relay was closed";
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().texto.empty());
    EXPECT_EQ(r.error().tipo, TipoErro::banco);
    EXPECT_GE(r.error().codigo, 2000) << r.error().texto;  // a client-side error: the link, not the server
  }
  EXPECT_EQ(bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo = 910"), 0);  // never reached the server
}

TEST(Banco, LigacaoCortadaDepoisDoComandoSoRepeteLeitura) {
  BancoTeste bt;
  ProxyTcp proxy(std::stoi(bt.config().porta));
  auto pool = Banco::preparar(viaProxy(bt, proxy), LimitesPool{1, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(pool);
  Banco& b = **pool;
  ASSERT_TRUE(b.testar());  // the statement below runs on a reused connection

  // A write that reached the server and lost its link before the answer may
  // have taken effect: it fails and is not run again.
  proxy.cortarAposExecutar();
  auto escrita = b.executar("INSERT INTO dicionario_eventos (codigo, descricao) VALUES (?, 'uma vez')", {920LL});
  ASSERT_FALSE(escrita);
  // 2013 is a client-side code for a link lost during a query. The write is not sent again, so the
  // relay counts a single cut.
  EXPECT_TRUE(escrita.error().eh(TipoErro::banco, 2013)) << escrita.error().texto;
  EXPECT_EQ(proxy.cortes(), 1);
  // The server may apply the insert after the client has seen the loss, so wait for it before
  // checking it landed exactly once.
  ASSERT_TRUE(esperarAte([&] { return bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo = 920") >= 1; }));
  EXPECT_EQ(bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo = 920"), 1);

  // A read changes nothing: it runs again once on a fresh connection.
  ASSERT_TRUE(b.testar());
  proxy.cortarAposExecutar();
  auto leitura = b.consultarLinha("SELECT descricao FROM dicionario_eventos WHERE codigo = ?", {920LL});
  ASSERT_TRUE(leitura) << leitura.error().texto;
  ASSERT_TRUE(leitura->has_value());
  EXPECT_EQ(*(**leitura).texto(0), "uma vez");
  // The second cut belongs to the read; its retry on a fresh connection went through without a
  // third.
  EXPECT_EQ(proxy.cortes(), 2);

  // The pool goes on with the next write.
  ASSERT_TRUE(b.executar("INSERT INTO dicionario_eventos (codigo, descricao) VALUES (?, 'outra')", {921LL}));
  EXPECT_EQ(bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo IN (920, 921)"), 2);
}

TEST(Banco, EscritaEmConexaoFechadaPeloServidorNaOciosidadeVaiUmaVez) {
  BancoTeste bt;
  auto pool = Banco::preparar(bt.config(), LimitesPool{1, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(pool);
  Banco& b = **pool;
  auto id = b.consultarLinha("SELECT CONNECTION_ID()");
  ASSERT_TRUE(id && *id);
  std::string conexao = *(**id).valores[0];
  // A live idle connection passes the check and is reused.
  auto mesma = b.consultarLinha("SELECT CONNECTION_ID()");
  ASSERT_TRUE(mesma && *mesma);
  EXPECT_EQ(*(**mesma).valores[0], conexao);
  bt.sql("KILL " + conexao);
  // Wait until the server has dropped the killed connection, so the pool meets it already closed.
  ASSERT_TRUE(esperarAte([&] { return bt.contar("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + conexao) == 0; }));
  // The idle connection is found closed before anything is sent on it.
  auto r = b.executar("INSERT INTO dicionario_eventos (codigo, descricao) VALUES (?, 'x')", {930LL});
  // The closed idle connection is replaced before the insert is sent, so the write succeeds and
  // lands once.
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo = 930"), 1);
}

TEST(Banco, ErroNoMeioDaIteracaoGuardaAsLinhasLidas) {
  BancoTeste bt;
  // With the helper installed, falhar_em(seq, 4) raises an error containing "linha ruim" at the
  // fourth row of seq_1_to_5.
  bt.sql(kCriarFalharEm);
  Banco& b = bt.banco();
  std::vector<int> lidas;
  auto porLinha = [&](const Linha& l) { lidas.push_back(*l.inteiro(0)); };
  const char* sql = "SELECT falhar_em(seq, ?) FROM seq_1_to_5";

  // The outer result fails only when the query cannot run. The inner optional holds the error that
  // ended iteration, and the rows before it have already reached porLinha.
  auto parcial = b.consultarParcial(sql, {4LL}, porLinha);
  ASSERT_TRUE(parcial) << parcial.error().texto;  // the query itself ran
  ASSERT_TRUE(parcial->has_value());              // its iteration ended early
  EXPECT_NE((*parcial)->texto.find("linha ruim"), std::string::npos) << (*parcial)->texto;
  EXPECT_EQ(lidas, (std::vector<int>{1, 2, 3}));

  lidas.clear();
  // 99 is never reached: all five rows arrive and the inner optional is empty.
  auto completa = b.consultarParcial(sql, {99LL}, porLinha);
  ASSERT_TRUE(completa);
  EXPECT_FALSE(completa->has_value());
  EXPECT_EQ(lidas, (std::vector<int>{1, 2, 3, 4, 5}));

  // A query that cannot run is the outer error, and consultar reports both.
  EXPECT_FALSE(b.consultarParcial("SELECT nada FROM tabela_ausente", {}, porLinha));
  // consultar turns the mid-iteration error into a plain failure.
  EXPECT_FALSE(b.consultar(sql, {4LL}, porLinha));
}

TEST(Banco, LimitesDeTempoLidosDoAmbiente) {
  struct Caso {
    const char* valor;  // nullptr: unset
    std::chrono::seconds esperado;
  };
  const Caso casos[] = {
      {nullptr, kLimiteLeituraPadrao}, {"", kLimiteLeituraPadrao}, {"7", std::chrono::seconds(7)},
      {"0", kLimiteLeituraPadrao},     {"-3", kLimiteLeituraPadrao}, {"10s", kLimiteLeituraPadrao},
  };
  for (const auto& c : casos) {
    // DB_CONNECT_TIMEOUT stays at 3 in every case, showing it is read apart from DB_READ_TIMEOUT.
    std::map<std::string, std::string> textos{{"DB_CONNECT_TIMEOUT", "3"}};
    if (c.valor) textos["DB_READ_TIMEOUT"] = c.valor;
    CapturaErro erro;
    ConfiguracaoBanco cfg = lerConfiguracaoBanco(lerOpcoes(opcoes::kOpcoesBanco, textos).value());
    EXPECT_EQ(cfg.limiteLeitura, c.esperado) << (c.valor ? c.valor : "(unset)");
    EXPECT_EQ(cfg.limiteConexao, std::chrono::seconds(3));
    EXPECT_EQ(cfg.limiteEscrita, kLimiteEscritaPadrao);
    // A bad value keeps the default, said once.
    bool ruim = c.valor && *c.valor && c.esperado == kLimiteLeituraPadrao;
    EXPECT_EQ(erro.contar("[AVISO] DB_READ_TIMEOUT inválido (\"" + std::string(c.valor ? c.valor : "") + "\"); usando 120 s."),
              ruim ? 1u : 0u)
        << erro.texto();
  }
}

// A transaction whose connection is killed half way: the statements after the
// loss fail on the spot (none goes to a fresh connection, where it would
// commit on its own), the transaction fails whole, and nothing of it stays.
// Run again, it commits whole on a new connection.
TEST(Banco, TransacaoComLigacaoPerdidaFalhaInteira) {
  BancoTeste bt;
  auto pool = Banco::preparar(bt.config(), LimitesPool{1, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(pool);
  Banco& b = **pool;
  const std::string inserir = "INSERT INTO dicionario_eventos (codigo, descricao) VALUES (?, 'tx')";
  int tentativas = 0;
  auto corpo = [&](ExecutorSql& tx) -> Resultado<> {
    ++tentativas;
    if (auto r = tx.executar(inserir, {940LL}); !r) return std::unexpected(r.error());
    // First run only: kill the transaction's own connection from outside, and wait until the
    // server has dropped it.
    if (tentativas == 1) {
      auto id = tx.consultarLinha("SELECT CONNECTION_ID()");
      EXPECT_TRUE(id && *id);
      bt.sql("KILL " + *(**id).valores[0]);
      EXPECT_TRUE(esperarAte([&] {
        return bt.contar("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = " + *(**id).valores[0]) == 0;
      }));
    }
    // After the loss, both later statements must fail here instead of going to a new connection,
    // where each would commit alone.
    auto segunda = tx.executar(inserir, {941LL});
    if (tentativas == 1) {
      EXPECT_FALSE(segunda);
      auto terceira = tx.executar(inserir, {942LL});
      EXPECT_FALSE(terceira);
    }
    if (!segunda) return std::unexpected(segunda.error());
    return {};
  };
  auto r = b.transacao(corpo);
  ASSERT_FALSE(r);
  // Even 940, sent before the kill, is gone: nothing of the first run was committed.
  EXPECT_EQ(bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo IN (940, 941, 942)"), 0);

  // The second run has no kill, so both inserts commit together.
  auto deNovo = b.transacao(corpo);
  ASSERT_TRUE(deNovo) << deNovo.error().texto;
  EXPECT_EQ(bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo IN (940, 941)"), 2);

  // A failure the body returns rolls back what it did.
  auto desfeita = b.transacao([&](ExecutorSql& tx) -> Resultado<> {
    if (auto r = tx.executar(inserir, {943LL}); !r) return std::unexpected(r.error());
    return falha("desistiu");
  });
  ASSERT_FALSE(desfeita);
  EXPECT_EQ(desfeita.error().texto, "desistiu");
  EXPECT_EQ(bt.contar("SELECT codigo FROM dicionario_eventos WHERE codigo = 943"), 0);
}
