#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/banco.h"
#include "tests/apoio/banco_teste.h"

TEST(Banco, ParametrosLigadosELeituraDeColunas) {
  BancoTeste bt;
  Banco& b = bt.banco();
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
  EXPECT_TRUE((*l)->dataHora(2));
  EXPECT_EQ(*(*l)->inteiro(3), 0);
  EXPECT_TRUE((*l)->nulo(4));
  EXPECT_FALSE((*l)->inteiro(4));
  EXPECT_FALSE((*l)->texto(4));
}

TEST(Banco, TextoMaliciosoNuncaMudaOComando) {
  BancoTeste bt;
  Banco& b = bt.banco();
  std::string ataque = "x'); DROP TABLE dicionario_eventos; --";
  ASSERT_TRUE(b.executar("INSERT INTO dicionario_eventos (codigo, descricao) VALUES (?, ?)", {500LL, ataque}));
  EXPECT_EQ(bt.valor("SELECT descricao FROM dicionario_eventos WHERE codigo = 500"), ataque);
  EXPECT_GT(bt.contar("SELECT codigo FROM dicionario_eventos"), 1);
}

TEST(Banco, SemLinhaETextoLongo) {
  BancoTeste bt;
  Banco& b = bt.banco();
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
  EXPECT_EQ(r.error().codigo, 1146);
  EXPECT_NE(r.error().texto.find("Error 1146 (42S02)"), std::string::npos) << r.error().texto;
}

TEST(Banco, InteiroForaDeTrintaEDoisBitsFalha) {
  Linha l;
  l.valores = {std::string("2147483648"), std::string("-2147483648"), std::string("1.5"), std::string("abc")};
  EXPECT_FALSE(l.inteiro(0));
  EXPECT_EQ(*l.inteiro(1), INT32_MIN);
  EXPECT_FALSE(l.inteiro(2));
  EXPECT_FALSE(l.inteiro(3));
}

TEST(Banco, LimiteDeConexoesAbertasFazEsperar) {
  BancoTeste bt;
  auto pool = Banco::preparar(bt.config(), LimitesPool{2, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(pool);
  std::atomic<int> maximo{0}, ok{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; ++i) {
    ts.emplace_back([&] {
      auto r = (*pool)->consultarLinha("SELECT SLEEP(0.05)");
      int agora = (*pool)->conexoesAbertas();
      int m = maximo.load();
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
  ConfigBanco c{"u", "p", "127.0.0.1", "1", "nada"};
  auto pool = Banco::preparar(c);
  ASSERT_TRUE(pool);  // preparing makes no connection
  auto r = (*pool)->testar();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().texto.empty());
  EXPECT_FALSE(Banco::preparar(ConfigBanco{"u", "p", "h", "porta", "n"}));
}

TEST(Banco, ConexaoDerrubadaESubstituida) {
  BancoTeste bt;
  auto pool = Banco::preparar(bt.config(), LimitesPool{1, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(pool);
  auto id = (*pool)->consultarLinha("SELECT CONNECTION_ID()");
  ASSERT_TRUE(id && *id);
  bt.sql("KILL " + *(**id).valores[0]);
  auto r = (*pool)->consultarLinha("SELECT 1");
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*(**r).inteiro(0), 1);
}

TEST(Banco, EsquemaCarregadoDuasVezesEInofensivo) {
  BancoTeste bt;
  long long categorias = bt.contar("SELECT id FROM categorias_veiculo");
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
  EXPECT_EQ(bt.valor("SELECT TIMESTAMPDIFF(SECOND, data_hora_registro, NOW()) < 60 FROM leituras_trafego"), "1");
  bt.sql("TRUNCATE TABLE leituras_trafego; TRUNCATE TABLE amostras_geradas; TRUNCATE TABLE eventos_sistema");
  EXPECT_EQ(bt.contar("SELECT id FROM leituras_trafego"), 0);
}
