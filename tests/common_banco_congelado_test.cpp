// The pool over a server frozen by SIGSTOP (connections open, nothing
// answers): a statement gives up after its time-out and is not tried again on
// another silent connection; a pool that fails fast answers every later
// statement at once while one at a time tries the server; a caller that finds
// every connection held waits only as long as the pool allows; and after
// SIGCONT the same pool works again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/banco.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/servidor_proprio.h"

using namespace estacao;
using namespace std::chrono_literals;

namespace {

struct Degelo {
  ServidorProprio& s;
  ~Degelo() { s.descongelar(); }
};

ConfiguracaoBanco curta(const ServidorProprio& s) {
  ConfiguracaoBanco c = s.config();
  c.limiteConexao = 2s;
  c.limiteLeitura = 2s;
  c.limiteEscrita = 2s;
  return c;
}

}  // namespace

TEST(BancoCongelado, FalhaNaHoraEnquantoOServidorCalaEUmaSondaODescobreDeVolta) {
  ServidorProprio servidor;
  ASSERT_GT(servidor.porta(), 0);
  ASSERT_TRUE(servidor.carregarSchema());
  LimitesPool limites{4, 4, 0s};
  limites.falharSemResposta = true;
  auto pool = Banco::preparar(curta(servidor), limites);
  ASSERT_TRUE(pool);
  Banco& b = **pool;
  // Idle connections for the freeze to hold.
  {
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i) ts.emplace_back([&] { EXPECT_TRUE(b.consultarLinha("SELECT SLEEP(0.2)")); });
    for (auto& t : ts) t.join();
  }
  ASSERT_TRUE(b.testar());
  EXPECT_FALSE(b.semResposta());

  ASSERT_TRUE(servidor.congelar());
  Degelo degelo{servidor};
  // The first statement waits out its time-out on a silent connection.
  auto primeira = b.consultarLinha("SELECT 1");
  ASSERT_FALSE(primeira);
  EXPECT_EQ(primeira.error().tipo, TipoErro::banco);
  EXPECT_TRUE(b.semResposta());
  // Every later one while the server stays silent fails without waiting for
  // it; the error says why. Many at once: at most one of them tries the server.
  std::atomic<int> rapidas{0}, falhas{0};
  {
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i) {
      ts.emplace_back([&] {
        auto r = b.executar("UPDATE faixas_configuracao SET esta_ativa = 1 WHERE numero_faixa = 1");
        if (!r) ++falhas;
        if (!r && r.error().texto.find("não respondeu a tempo e ainda não voltou a responder") != std::string::npos) ++rapidas;
      });
    }
    for (auto& t : ts) t.join();
  }
  EXPECT_EQ(falhas, 8);
  EXPECT_GE(rapidas, 7);
  EXPECT_FALSE(b.testar());
  EXPECT_FALSE(b.transacao([](ExecutorSql& tx) -> Resultado<> {
    auto r = tx.executar("INSERT INTO faixas_configuracao VALUES (7, 1, 400, 0, 0)");
    if (!r) return std::unexpected(r.error());
    return {};
  }));
  EXPECT_TRUE(b.semResposta());

  ASSERT_TRUE(servidor.descongelar());
  // The next statement that tries the server finds it; the pool is normal again.
  EXPECT_TRUE(esperarAte([&] { return static_cast<bool>(b.testar()); }, 60s));
  EXPECT_FALSE(b.semResposta());
  auto linha = b.consultarLinha("SELECT COUNT(*) FROM faixas_configuracao");
  ASSERT_TRUE(linha && *linha);
  EXPECT_EQ((*linha)->texto(0).value_or(""), "0") << "nothing sent into the freeze was applied";
  EXPECT_TRUE(b.executar("INSERT INTO faixas_configuracao VALUES (1, 1, 400, 0, 0)"));
}

TEST(BancoCongelado, SemFalhaRapidaCadaComandoDesisteNoSeuLimiteEOPoolVolta) {
  ServidorProprio servidor;
  ASSERT_GT(servidor.porta(), 0);
  ASSERT_TRUE(servidor.carregarSchema());
  // maxAbertas 1 and a bounded wait for it: a second caller does not queue
  // behind the one the frozen server holds.
  LimitesPool limites{1, 1, 0s};
  limites.esperaMaxima = 500ms;
  ConfiguracaoBanco config = curta(servidor);
  config.limiteLeitura = 5s;  // far longer than the wait for a free connection
  auto pool = Banco::preparar(config, limites);
  ASSERT_TRUE(pool);
  Banco& b = **pool;
  ASSERT_TRUE(b.testar());

  ASSERT_TRUE(servidor.congelar());
  Degelo degelo{servidor};
  std::atomic<bool> segurando{false};
  std::string erroPresa;
  std::thread presa([&] {
    segurando = true;
    auto r = b.consultarLinha("SELECT 1");
    EXPECT_FALSE(r);
    if (!r) erroPresa = r.error().texto;
  });
  ASSERT_TRUE(esperarAte([&] { return segurando.load(); }));
  // Whichever of the two gets the one connection, the other is refused
  // rather than queued; both end while the server is still frozen.
  auto outra = b.consultarLinha("SELECT 2");
  presa.join();
  ASSERT_FALSE(outra);
  const std::string recusa = "nenhuma conexão livre com o banco em 500 ms";
  EXPECT_TRUE(outra.error().texto.find(recusa) != std::string::npos || erroPresa.find(recusa) != std::string::npos)
      << outra.error().texto << " / " << erroPresa;
  // Without fail-fast every statement tries the server again (and gives up on its own).
  EXPECT_FALSE(b.semResposta());
  EXPECT_FALSE(b.testar());

  ASSERT_TRUE(servidor.descongelar());
  EXPECT_TRUE(esperarAte([&] { return static_cast<bool>(b.testar()); }, 60s));
  auto linha = b.consultarLinha("SELECT 41 + 1");
  ASSERT_TRUE(linha && *linha);
  EXPECT_EQ((*linha)->texto(0).value_or(""), "42");
}
