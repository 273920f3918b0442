// The back-off against password guessing, on a clock the test moves.
#include <gtest/gtest.h>

#include "common/relogio_monotonico.h"
#include "web/acesso/tentativas_login.h"

using namespace estacao;

using namespace std::chrono_literals;

namespace {
// Far from the clock's zero, as a running machine's steady clock is.
struct Relogio : RelogioMonotonicoManual {
  Relogio() : RelogioMonotonicoManual(InstanteMonotonico(std::chrono::hours(1000))) {}
};
}  // namespace

TEST(TentativasLogin, PausaDobraAteOTetoEAcaba) {
  Relogio r;
  TabelaTentativas tabela({}, r);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(tabela.registrarFalha("10.0.0.9", "admin"), 0s) << i;
    EXPECT_EQ(tabela.pausaRestante("10.0.0.9", "admin"), 0s) << i;
  }
  // From the fifth failure on, each failure after the pause ran out doubles it.
  std::chrono::seconds esperado[] = {1s, 2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 300s, 300s, 300s};
  for (auto pausa : esperado) {
    EXPECT_EQ(tabela.registrarFalha("10.0.0.9", "admin"), pausa);
    EXPECT_EQ(tabela.pausaRestante("10.0.0.9", "admin"), pausa);
    r.avancar(pausa - 1ms);
    EXPECT_EQ(tabela.pausaRestante("10.0.0.9", "admin"), 1ms);
    r.avancar(1ms);
    EXPECT_EQ(tabela.pausaRestante("10.0.0.9", "admin"), 0s) << "the pause ends";
  }
}

TEST(TentativasLogin, PorEnderecoEPorConta) {
  Relogio r;
  TabelaTentativas tabela({}, r);
  // Five addresses guessing one account: the account is paused for all of them.
  for (int i = 0; i < 5; ++i) tabela.registrarFalha("10.0.0." + std::to_string(i), "admin");
  EXPECT_EQ(tabela.pausaRestante("10.9.9.9", "admin"), 1s);
  EXPECT_EQ(tabela.pausaRestante("10.9.9.9", "ADMIN  "), 1s) << "the database matches names this way";
  EXPECT_EQ(tabela.pausaRestante("10.0.0.1", "outro"), 0s);
  // One address guessing five accounts: the address is paused for every account.
  for (int i = 0; i < 5; ++i) tabela.registrarFalha("10.1.1.1", "conta" + std::to_string(i));
  EXPECT_EQ(tabela.pausaRestante("10.1.1.1", "qualquer"), 1s);
  EXPECT_EQ(tabela.pausaRestante("10.2.2.2", "conta1"), 0s);
}

TEST(TentativasLogin, SucessoZeraAContagem) {
  Relogio r;
  TabelaTentativas tabela({}, r);
  for (int i = 0; i < 4; ++i) tabela.registrarFalha("10.0.0.9", "admin");
  tabela.registrarSucesso("10.0.0.9", "admin");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tabela.registrarFalha("10.0.0.9", "admin"), 0s) << i;
  EXPECT_EQ(tabela.registrarFalha("10.0.0.9", "admin"), 1s);
}

TEST(TentativasLogin, MemoriaLimitada) {
  Relogio r;
  LimitesTentativas limites;
  limites.maxEntradas = 100;
  TabelaTentativas tabela(limites, r);
  // The account under guessing first, then a flood of made-up names from many addresses.
  for (int i = 0; i < 5; ++i) tabela.registrarFalha("10.0.0.1", "admin");
  for (int i = 0; i < 10'000; ++i) {
    r.avancar(1ms);
    tabela.registrarFalha("172.16." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                          std::string(1000, 'x') + std::to_string(i));
  }
  EXPECT_LE(tabela.tamanho(), 2 * limites.maxEntradas);
  // Counts without a failure for the forgetting time are dropped when looked at.
  TabelaTentativas outra({}, r);
  for (int i = 0; i < 4; ++i) outra.registrarFalha("10.0.0.1", "admin");
  r.avancar(LimitesTentativas{}.esquecerApos);
  EXPECT_EQ(outra.pausaRestante("10.0.0.1", "admin"), 0s);
  EXPECT_EQ(outra.tamanho(), 0u);
  EXPECT_EQ(outra.registrarFalha("10.0.0.1", "admin"), 0s) << "counting starts again";
}

TEST(TentativasLogin, SegundosMostrados) {
  struct Caso {
    std::chrono::steady_clock::duration pausa;
    long long segundos;
  } casos[] = {{1ms, 1}, {1s, 1}, {1001ms, 2}, {300s, 300}, {0s, 1}};
  for (const auto& c : casos) EXPECT_EQ(segundosDePausa(c.pausa), c.segundos) << c.pausa.count();
}

// A stranger keeping the account paused does not lock out the operator's
// usual machine; that machine's own failures still pause it.
TEST(TentativasLogin, EnderecoConfiavelNaoFicaPresoNaPausaDaConta) {
  Relogio r;
  TabelaTentativas tabela({}, r);
  tabela.registrarSucesso("192.168.0.50", "admin");
  // The stranger guesses from many addresses, once each time the pause ends.
  for (int i = 0; i < 40; ++i) {
    auto pausa = tabela.registrarFalha("10.9.0." + std::to_string(i), "admin");
    EXPECT_EQ(tabela.pausaRestante("192.168.0.50", "Admin"), 0s) << i;
    EXPECT_EQ(tabela.pausaRestante("192.168.0.51", "admin"), pausa) << "an unknown address waits, " << i;
    r.avancar(pausa);
  }
  // The trusted address is still held by its own failures.
  for (int i = 0; i < 5; ++i) tabela.registrarFalha("192.168.0.50", "admin");
  EXPECT_EQ(tabela.pausaRestante("192.168.0.50", "admin"), 1s);
  // Trust is per account and runs out.
  r.avancar(1s);
  tabela.registrarSucesso("192.168.0.50", "admin");
  for (int i = 0; i < 5; ++i) tabela.registrarFalha("10.8.0." + std::to_string(i), "outro");
  EXPECT_EQ(tabela.pausaRestante("192.168.0.50", "outro"), 1s);
  for (int i = 0; i < 5; ++i) tabela.registrarFalha("10.7.0." + std::to_string(i), "admin");
  EXPECT_EQ(tabela.pausaRestante("192.168.0.50", "admin"), 0s);
  r.avancar(LimitesTentativas{}.confiarPor);
  for (int i = 0; i < 5; ++i) tabela.registrarFalha("10.6.0." + std::to_string(i), "admin");
  EXPECT_GT(tabela.pausaRestante("192.168.0.50", "admin"), 0s) << "trust ran out";
}
