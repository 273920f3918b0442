// The writing task: order, the database becoming unavailable and coming back,
// receipt times of late rows, the error line, the bounded queue.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "collector/gravador.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"

namespace {
using namespace std::chrono_literals;

LeituraTrafego passagem(std::uint16_t msg) { return LeituraTrafego{msg, 2, 150, 2, 270}; }

// Rows of passages as "msg@data_hora_registro", in id order.
std::vector<std::string> passagens(BancoTeste& bt) {
  std::vector<std::string> r;
  auto ok = bt.banco().consultar("SELECT id_mensagem, data_hora_registro FROM leituras_trafego ORDER BY id", {},
                                 [&](const Linha& l) { r.push_back(*l.texto(0) + "@" + *l.texto(1)); });
  EXPECT_TRUE(ok);
  return r;
}

bool esvaziar(GravadorRegistros& g) {
  return esperarAte([&] { return g.pendentes() == 0; }, 30s);
}

TEST(GravadorRegistros, EmOrdemComCarimboDoBanco) {
  BancoTeste bt;
  Instante antigo = instanteLocal(2021, 5, 6, 7, 8, 9);
  GravadorRegistros g(bt.config());
  // Each finds the writer idle: written at once.
  g.gravarPassagem(LeituraTrafego{65535, 0, 1, 255, 65535}, antigo);
  ASSERT_TRUE(esvaziar(g));
  g.gravarEvento(EventoPlaca{256, 0}, antigo);
  ASSERT_TRUE(esvaziar(g));
  g.gravarPassagem(passagem(2), antigo);
  ASSERT_TRUE(esvaziar(g));
  g.gravarEvento(EventoPlaca{7, 255}, antigo);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(CONCAT_WS(',', id_mensagem, numero_faixa, tempo_velocidade_ms, "
                     "quantidade_eixos, tempo_ocupacao_ms, consolidado) ORDER BY id SEPARATOR ';') FROM leituras_trafego"),
            "65535,0,1,255,65535,0;2,2,150,2,270,0");
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(CONCAT_WS(',', id_mensagem, codigo_evento, enviado_servidor) ORDER BY id "
                     "SEPARATOR ';') FROM eventos_sistema"),
            "256,0,0;7,255,0");
  // Written at once: the database stamps the rows, not the receipt time.
  EXPECT_EQ(bt.contar("SELECT id FROM leituras_trafego WHERE data_hora_registro = '2021-05-06 07:08:09'"), 0);
  EXPECT_EQ(bt.contar("SELECT id FROM eventos_sistema WHERE data_hora_registro = '2021-05-06 07:08:09'"), 0);
}

// While the table cannot be written, records wait in order; once it can, they
// are written before newer ones with their receipt times, and one error line
// was logged for the one passage that was tried.
TEST(GravadorRegistros, BancoIndisponivelNaoPerdeNada) {
  BancoTeste bt;
  CapturaErro erro;
  GravadorRegistros g(bt.config(), {kCapacidadeFilaGravacao, 50ms});
  bt.sql("RENAME TABLE leituras_trafego TO leituras_fora");

  Instante t1 = instanteLocal(2024, 2, 29, 23, 59, 58);
  g.gravarPassagem(passagem(1), t1);
  ASSERT_TRUE(esperarAte([&] { return erro.contar("Erro DB (Passagem): ") == 1; }));
  g.gravarPassagem(passagem(2), t1 + 1s);
  g.gravarEvento(EventoPlaca{3, 4}, t1 + 2s);
  g.gravarPassagem(passagem(4), t1 + 3s);
  // Several silent retries of the head go by.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(g.pendentes(), 4u);
  EXPECT_EQ(bt.contar("SELECT id FROM eventos_sistema"), 0) << "the event waits behind the passages before it";

  bt.sql("RENAME TABLE leituras_fora TO leituras_trafego");
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(passagens(bt), (std::vector<std::string>{"1@2024-02-29 23:59:58", "2@2024-02-29 23:59:59",
                                                      "4@2024-03-01 00:00:01"}));
  EXPECT_EQ(bt.valor("SELECT CONCAT_WS(',', id_mensagem, codigo_evento, data_hora_registro) FROM eventos_sistema"),
            "3,4,2024-03-01 00:00:00");
  std::string saida = erro.texto();
  EXPECT_EQ(erro.contar("Erro DB (Passagem): "), 1u) << saida;
  EXPECT_NE(saida.find("Erro DB (Passagem): Error 1146 (42S02): "), std::string::npos) << saida;

  // Back to normal: a fresh record is stamped by the database again.
  g.gravarPassagem(passagem(5), t1);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(bt.contar("SELECT id FROM leituras_trafego WHERE id_mensagem = 5 AND data_hora_registro = "
                      "'2024-02-29 23:59:58'"),
            0);
  EXPECT_EQ(bt.contar("SELECT id FROM leituras_trafego"), 4);
}

TEST(GravadorRegistros, FilaCheiaDescartaOsMaisAntigos) {
  BancoTeste bt;
  CapturaErro erro;
  GravadorRegistros g(bt.config(), {3, 2s});
  bt.sql("RENAME TABLE leituras_trafego TO leituras_fora");
  Instante t = instanteLocal(2025, 1, 1, 12, 0, 0);
  g.gravarPassagem(passagem(1), t);
  ASSERT_TRUE(esperarAte([&] { return erro.contar("Erro DB (Passagem): ") == 1; }));
  // The writer now waits for its retry; the queue fills and overflows.
  for (std::uint16_t m = 2; m <= 6; ++m) g.gravarPassagem(passagem(m), t + std::chrono::seconds(m));
  EXPECT_EQ(g.pendentes(), 3u);

  std::regex aviso(R"(\[AVISO\] Fila de gravação cheia: (\d+) registro\(s\) mais antigo\(s\) descartado\(s\))");
  auto descartados = [&] {
    std::string s = erro.texto();
    int total = 0;
    for (std::sregex_iterator i(s.begin(), s.end(), aviso), fim; i != fim; ++i) total += std::stoi((*i)[1]);
    return total;
  };
  ASSERT_TRUE(esperarAte([&] { return descartados() == 3; })) << erro.texto();

  bt.sql("RENAME TABLE leituras_fora TO leituras_trafego");
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(passagens(bt), (std::vector<std::string>{"4@2025-01-01 12:00:04", "5@2025-01-01 12:00:05",
                                                      "6@2025-01-01 12:00:06"}));
  EXPECT_EQ(descartados(), 3);
}

// A row the server refuses for its own values cannot block those behind it.
TEST(GravadorRegistros, LinhaRecusadaNaoTrancaAFila) {
  BancoTeste bt;
  CapturaErro erro;
  bt.sql("ALTER TABLE leituras_trafego MODIFY id_mensagem SMALLINT NOT NULL");
  GravadorRegistros g(bt.config(), {kCapacidadeFilaGravacao, 10s});
  Instante t = relogioSistema().agora();
  g.gravarPassagem(passagem(40000), t);
  g.gravarPassagem(passagem(7), t);
  g.gravarEvento(EventoPlaca{40000, 1}, t);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(id_mensagem) FROM leituras_trafego"), "7");
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(id_mensagem) FROM eventos_sistema"), "40000");
  EXPECT_EQ(erro.contar("Erro DB (Passagem): Error 1264 (22003): "), 1u) << erro.texto();
}
}  // namespace
