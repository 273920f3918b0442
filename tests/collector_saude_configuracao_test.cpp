// The SAUDE_* settings: defaults, fractions, and bad values falling back to
// the default with a warning line.
#include <gtest/gtest.h>

#include <cstdlib>

#include "collector/configuracao_saude.h"
#include "collector/opcoes_coletor.h"
#include "tests/apoio/opcoes.h"
#include "tests/apoio/captura_erro.h"

using namespace estacao;

namespace {
using namespace std::chrono_literals;

// Builds collector options from the given name-to-text map and parses them into health limits.
LimitesSaude limites(const std::map<std::string, std::string>& textos) {
  return lerLimitesSaude(opcoesDe(opcoesCollector(), textos));
}

// With no SAUDE_* variables set, both option sets give the same thresholds, and these are the
// defaults the invalid cases below fall back to.
TEST(ConfiguracaoSaude, PadroesSemVariaveis) {
  LimitesSaude l = limites({});
  // collector-basic reads the same thresholds.
  LimitesSaude basico = lerLimitesSaude(opcoesDe(opcoesCollectorBasic()));
  EXPECT_EQ(basico.silencioDia, l.silencioDia);
  EXPECT_EQ(basico.intervaloRepeticao, l.intervaloRepeticao);
  EXPECT_EQ(l.silencioDia, 240min);
  EXPECT_EQ(l.silencioNoite, 480min);
  EXPECT_EQ(l.veiculosTagarela, 38);
  EXPECT_EQ(l.duracaoTagarela, 30s);
  EXPECT_EQ(l.duracaoTravado, 120s);
  EXPECT_EQ(l.duracaoSemVariacao, 24h);
  EXPECT_EQ(l.intervaloRepeticao, 60min);
}

TEST(ConfiguracaoSaude, ValoresLidosEInvalidos) {
  struct Caso {
    const char* nome;
    const char* valor;
    // A pointer to member lets one table check whichever duration field a setting fills.
    std::chrono::seconds LimitesSaude::*campo;
    std::chrono::seconds esperado;
    bool aviso;
  };
  // Fractions scale to seconds: 0.5 minutes gives 30s and 1.5 hours gives 5400s. Zero is refused
  // for the silence minutes but accepted for SAUDE_TAGARELA_S. Words, trailing text and inf fall
  // back to the default.
  const Caso casos[] = {
      {"SAUDE_SEM_PASSAGENS_DIA_MIN", "0.5", &LimitesSaude::silencioDia, 30s, false},
      {"SAUDE_SEM_PASSAGENS_DIA_MIN", "0", &LimitesSaude::silencioDia, 240min, true},
      {"SAUDE_SEM_PASSAGENS_NOITE_MIN", "-5", &LimitesSaude::silencioNoite, 480min, true},
      {"SAUDE_SEM_PASSAGENS_NOITE_MIN", "600", &LimitesSaude::silencioNoite, 600min, false},
      {"SAUDE_TAGARELA_S", "0", &LimitesSaude::duracaoTagarela, 0s, false},
      {"SAUDE_TAGARELA_S", "trinta", &LimitesSaude::duracaoTagarela, 30s, true},
      {"SAUDE_TRAVADO_S", "90", &LimitesSaude::duracaoTravado, 90s, false},
      {"SAUDE_TRAVADO_S", "12x", &LimitesSaude::duracaoTravado, 120s, true},
      {"SAUDE_SEM_VARIACAO_H", "1.5", &LimitesSaude::duracaoSemVariacao, 5400s, false},
      {"SAUDE_SEM_VARIACAO_H", "inf", &LimitesSaude::duracaoSemVariacao, 24h, true},
      {"SAUDE_REPETICAO_MIN", "15", &LimitesSaude::intervaloRepeticao, 15min, false},
  };
  for (const Caso& c : casos) {
    // Labels any failure with the setting and value being tried.
    SCOPED_TRACE(std::string(c.nome) + "=" + c.valor);
    // Created before limites() so its capture covers the parse whose warnings are counted below.
    CapturaErro erro;
    LimitesSaude l = limites({{c.nome, c.valor}});
    EXPECT_EQ(l.*c.campo, c.esperado);
    // A rejected value must produce exactly one warning line and an accepted one none; the
    // captured text is printed on failure.
    EXPECT_EQ(erro.contar(std::string("[AVISO] ") + c.nome + " inválido"), c.aviso ? 1u : 0u) << erro.texto();
  }
  // The vehicle count takes whole positive numbers only: 20 is kept, while 0 and 2.5 fall back to
  // 38 with a warning.
  for (auto [valor, esperado, aviso] : {std::tuple{"20", 20, false}, std::tuple{"0", 38, true}, std::tuple{"2.5", 38, true}}) {
    CapturaErro erro;
    EXPECT_EQ(limites({{"SAUDE_TAGARELA_VEICULOS", valor}}).veiculosTagarela, esperado) << valor;
    EXPECT_EQ(erro.contar("[AVISO] SAUDE_TAGARELA_VEICULOS inválido"), aviso ? 1u : 0u) << valor;
  }
}

}  // namespace
