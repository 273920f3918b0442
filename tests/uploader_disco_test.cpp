// The disk budget against the test server: which passages the emergency
// pruning may take, and the job's warning, pruning and "full" states. The
// thresholds are moved instead of the disk: a warning line of 100 % is crossed
// on any disk, and a cleaning line of 100 % makes every run prune.
#include <optional>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/apoio/banco_teste.h"
#include "tests/uploader_apoio.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"
#include "uploader/contexto.h"
#include "uploader/disco.h"
#include "uploader/opcoes_uploader.h"

using namespace estacao;

namespace {

class Disco : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "America/Sao_Paulo", 1);
    // The limits' defaults: no DB_HOST (the test server runs on this machine:
    // @@datadir is measured) and no DISCO_DADOS_PATH.
    ctx = ContextoUploaderTeste(db.banco(), {.diretorioAmostras = dir.caminho().string() + "/"});
    // Both lines at 0 %: this machine's disk, however full, is above them
    // until a test moves one.
    ctx.mudar().limitesDisco.avisoPct = 0;
    ctx.mudar().limitesDisco.limpezaPct = 0;
  }

  // A window of 15 minutes from `inicio` with `n` passages (consolidated or
  // not) and, when `enviada` is 0 or 1, its sample row.
  void janela(const std::string& inicio, int n, int consolidado, int enviada) {
    for (int i = 0; i < n; ++i) {
      db.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro, "
             "consolidado) VALUES (1, 100, 100, '" + inicio + "' + INTERVAL " + std::to_string(i) + " MINUTE, " +
             std::to_string(consolidado) + ")");
    }
    if (enviada >= 0) {
      db.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES ('x.json', '" +
             inicio + "', " + std::to_string(enviada) + ")");
    }
  }
  long long passagensEm(const std::string& inicio) {
    return db.contar("SELECT id FROM leituras_trafego WHERE data_hora_registro >= '" + inicio +
                     "' AND data_hora_registro < '" + inicio + "' + INTERVAL 15 MINUTE");
  }

  BancoTeste db;
  DiretorioTemporario dir;
  ContextoUploaderTeste ctx;
};

TEST_F(Disco, PodaSoPassagensConsolidadasDeJanelasEntregues) {
  struct Caso {
    const char* inicio;
    int consolidado;
    int enviada;  // -1: no sample row (orphans of a window discarded)
    bool podada;
  };
  // Windows in time order; the first undelivered sample (10:30) stops the
  // pruning, and so does anything after it even when delivered.
  const Caso casos[] = {
      {"2025-03-05 09:00:00", 1, 1, true},   // delivered
      {"2025-03-05 09:15:00", 1, -1, true},  // orphans, no sample
      {"2025-03-05 09:30:00", 0, -1, false}, // not yet consolidated
      {"2025-03-05 09:45:00", 1, 1, true},   // delivered, after a pending window
      {"2025-03-05 10:30:00", 1, 0, false},  // sample not delivered
      {"2025-03-05 10:45:00", 1, 1, false},  // delivered, but after an undelivered one
  };
  for (const auto& c : casos) janela(c.inicio, 3, c.consolidado, c.enviada);
  db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (1, 4, '2020-01-01 00:00:00')");

  auto r = podarPassagens(db.banco(), 1000, 2);  // batches of 2: several rounds
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*r, 9u);
  for (const auto& c : casos) EXPECT_EQ(passagensEm(c.inicio), c.podada ? 0 : 3) << c.inicio;
  EXPECT_EQ(db.contar("SELECT id FROM amostras_geradas"), 4);  // samples are never pruned
  EXPECT_EQ(db.contar("SELECT id FROM eventos_sistema"), 1);

  // Nothing left to take: a second run removes nothing.
  auto deNovo = podarPassagens(db.banco(), 1000, 2);
  ASSERT_TRUE(deNovo);
  EXPECT_EQ(*deNovo, 0u);
}

TEST_F(Disco, PodaRespeitaOMaximo) {
  janela("2025-03-05 09:00:00", 7, 1, 1);
  auto r = podarPassagens(db.banco(), 5, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 5u);
  EXPECT_EQ(db.contar("SELECT id FROM leituras_trafego"), 2);
  // The oldest went first.
  EXPECT_EQ(db.valor("SELECT MIN(data_hora_registro) FROM leituras_trafego"), "2025-03-05 09:05:00");
}

TEST_F(Disco, AvisoUmaVezPorDescidaEEstadoGravado) {
  {
    ctx.mudar().limitesDisco.avisoPct = 100;
    CapturaErro log;
    vigiarDisco(ctx);
    vigiarDisco(ctx);
    EXPECT_EQ(db.contar("SELECT id FROM eventos_sistema WHERE codigo_evento = 110 AND id_mensagem = 0"), 1);
    EXPECT_EQ(log.contar("[DISCO] [AVISO] Pouco espaço livre no cartão"), 1u) << log.texto();
    EXPECT_EQ(log.contar("[DISCO] Projeção:"), 1u) << log.texto();  // once a day, not every run
    ctx.mudar().limitesDisco.avisoPct = 0;  // above the line, however full this machine's disk is
  }
  EXPECT_EQ(db.valor("SELECT em_aviso FROM estado_disco WHERE id = 1"), "1");
  EXPECT_EQ(db.valor("SELECT cheio FROM estado_disco WHERE id = 1"), "0");
  EXPECT_EQ(db.valor("SELECT livre_dados_bytes > 0 AND total_dados_bytes >= livre_dados_bytes FROM estado_disco"), "1");
  EXPECT_EQ(db.valor("SELECT livre_amostras_bytes > 0 FROM estado_disco"), "1");

  // Back above the line, then below again: a second warning.
  vigiarDisco(ctx);
  EXPECT_EQ(db.valor("SELECT em_aviso FROM estado_disco WHERE id = 1"), "0");
  ctx.mudar().limitesDisco.avisoPct = 100;
  vigiarDisco(ctx);
  EXPECT_EQ(db.contar("SELECT id FROM eventos_sistema WHERE codigo_evento = 110"), 2);
}

TEST_F(Disco, AbaixoDaLinhaDeLimpezaPodaEDepoisFicaCheio) {
  ctx.mudar().limitesDisco.limpezaPct = 100;
  janela("2025-03-05 09:00:00", 4, 1, 1);
  janela("2025-03-05 09:15:00", 2, 0, -1);  // pending: never pruned
  {
    CapturaErro log;
    vigiarDisco(ctx);
    EXPECT_EQ(log.contar("[DISCO] 4 passagens antigas removidas por falta de espaço"), 1u) << log.texto();
  }
  EXPECT_EQ(db.contar("SELECT id FROM leituras_trafego"), 2);
  EXPECT_EQ(db.contar("SELECT id FROM eventos_sistema WHERE codigo_evento = 111"), 1);
  EXPECT_EQ(db.valor("SELECT cheio FROM estado_disco WHERE id = 1"), "0");
  // Both new codes have their text, so the events job delivers them.
  EXPECT_EQ(db.contar("SELECT codigo FROM dicionario_eventos WHERE codigo IN (110, 111)"), 2);

  CapturaErro log;
  vigiarDisco(ctx);
  EXPECT_EQ(log.contar("[DISCO] Cartão cheio"), 1u) << log.texto();
  EXPECT_EQ(db.contar("SELECT id FROM leituras_trafego"), 2);
  EXPECT_EQ(db.contar("SELECT id FROM eventos_sistema WHERE codigo_evento = 111"), 1);
  EXPECT_EQ(db.valor("SELECT cheio FROM estado_disco WHERE id = 1"), "1");
}

TEST(LimitesDisco, PercentuaisInvalidosSaoErro) {
  struct Caso {
    const char* valor;
    std::optional<double> esperado;  // nullopt: an error naming the setting
  };
  const Caso casos[] = {{"12.5", 12.5}, {"0", 0},          {"100", 100},        {"", 15},
                        {"abc", {}},    {"-1", {}},        {"101", {}},         {"10%", {}}};
  for (const auto& c : casos) {
    auto v = lerOpcoes(opcoesUploader(), {{"DISCO_AVISO_PCT", c.valor}});
    if (!c.esperado) {
      ASSERT_FALSE(v) << c.valor;
      EXPECT_EQ(v.error().texto, "DISCO_AVISO_PCT=\"" + std::string(c.valor) + "\": use um número de 0 a 100");
      continue;
    }
    ASSERT_TRUE(v) << c.valor << ": " << v.error().texto;
    EXPECT_DOUBLE_EQ(lerLimitesDisco(*v).avisoPct, *c.esperado) << c.valor;
  }
  LimitesDisco padrao = lerLimitesDisco(lerOpcoes(opcoesUploader(), {{"DB_HOST", "10.0.0.2"}}).value());
  EXPECT_DOUBLE_EQ(padrao.limpezaPct, 5);
  EXPECT_EQ(padrao.hostBanco, "10.0.0.2");

}

}  // namespace

// Freed rows reach the file system late; a second run soon after a pruning
// waits for that space instead of pruning again, and does not call the card
// full while something could still go. Once the wait is over it prunes again.
TEST_F(Disco, DepoisDeUmaPodaEsperaOEspacoVoltarAntesDePodarDeNovo) {
  ctx.mudar().limitesDisco.limpezaPct = 100;
  janela("2025-03-05 09:00:00", 4, 1, 1);
  janela("2025-03-05 09:15:00", 3, 1, 1);
  auto r = podarPassagens(db.banco(), 4);  // what the earlier run took
  ASSERT_TRUE(r);
  ASSERT_EQ(*r, 4u);
  db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (0, 111)");
  {
    CapturaErro log;
    vigiarDisco(ctx);
    vigiarDisco(ctx);
    EXPECT_EQ(log.contar("[DISCO] Aguardando o espaço da última remoção de passagens voltar ao cartão"), 2u)
        << log.texto();
    EXPECT_EQ(log.contar("removidas por falta de espaço"), 0u) << log.texto();
    EXPECT_EQ(log.contar("[DISCO] Cartão cheio"), 0u) << log.texto();
  }
  EXPECT_EQ(db.contar("SELECT id FROM leituras_trafego"), 3);
  EXPECT_EQ(db.contar("SELECT id FROM eventos_sistema WHERE codigo_evento = 111"), 1);
  EXPECT_EQ(db.valor("SELECT cheio FROM estado_disco WHERE id = 1"), "0");

  // The wait is over: the next run prunes.
  db.sql("UPDATE eventos_sistema SET data_hora_registro = NOW() - INTERVAL " +
         std::to_string(kEsperaEspacoPodaMin + 1) + " MINUTE WHERE codigo_evento = 111");
  CapturaErro log;
  vigiarDisco(ctx);
  EXPECT_EQ(log.contar("[DISCO] 3 passagens antigas removidas por falta de espaço"), 1u) << log.texto();
  EXPECT_EQ(db.contar("SELECT id FROM leituras_trafego"), 0);
}
