// The loop distance from a test vehicle's passages: the arithmetic against
// hand-computed cases, the median and spread, the effect on each passage, and
// the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "web/configuracao/calibracao.h"

using namespace estacao;

TEST(Calibracao, DistanciaSugeridaPelaVelocidadeOuPeloComprimento) {
  struct Caso {
    const char* nome;
    ReferenciaCalibracao ref;
    std::vector<PassagemCalibracao> passagens;
    double distanciaAtual;
    int sugerida;
    double dispersao;
  } casos[] = {
      // 72 km/h = 20 m/s; 200 ms between the loops: 4 m.
      {"velocidade, uma passagem", {72, 0}, {{1, 200, 250}}, 400, 400, 0},
      // 60 km/h over 270 ms: 450 cm; the lane measured with 400 cm reads 53.3 km/h.
      {"velocidade, lane com distância errada", {60, 0}, {{1, 270, 300}}, 400, 450, 0},
      // Three passes imply 360, 380 and 400 cm: the median, spread 40/380.
      {"velocidade, mediana de três", {36, 0}, {{1, 380, 0}, {2, 360, 0}, {3, 400, 0}}, 400, 380, 40.0 / 380 * 100},
      // An even count: the mean of the two middle ones (380 and 400: 390).
      {"velocidade, mediana de quatro", {36, 0}, {{1, 380, 0}, {2, 360, 0}, {3, 400, 0}, {4, 900, 0}}, 400, 390,
       540.0 / 390 * 100},
      // A wrong pass (a much slower vehicle) does not move the median of three.
      {"velocidade, uma passagem fora", {36, 0}, {{1, 400, 0}, {2, 402, 0}, {3, 1200, 0}}, 400, 402, 800.0 / 402 * 100},
      // Rounded to the nearest cm: 50 × 101 / 36 = 140.28.
      {"velocidade, arredondada", {50, 0}, {{1, 101, 0}}, 400, 140, 0},
      // Length 450 cm, 200 ms between the loops, 300 ms over a loop: 300 cm.
      {"comprimento", {0, 450}, {{1, 200, 300}}, 400, 300, 0},
      // 4.2 m car: 180 ms travel, 420 ms occupancy: 180 cm.
      {"comprimento, carro", {0, 420}, {{7, 180, 420}, {8, 182, 420}}, 400, 181, 2.0 / 181 * 100},
  };
  for (const auto& c : casos) {
    auto r = calibrarDistancia(c.ref, c.passagens, c.distanciaAtual);
    ASSERT_TRUE(r) << c.nome << ": " << r.error().texto;
    EXPECT_EQ(r->distanciaSugeridaCm, c.sugerida) << c.nome;
    EXPECT_NEAR(r->dispersaoPct, c.dispersao, 1e-9) << c.nome;
    ASSERT_EQ(r->passagens.size(), c.passagens.size()) << c.nome;
    for (size_t i = 0; i < c.passagens.size(); ++i) {
      const auto& p = c.passagens[i];
      const auto& e = r->passagens[i];
      EXPECT_EQ(e.id, p.id) << c.nome;
      // The effect is the samplers' own measure with each distance.
      Medida atual = medirPassagem(c.distanciaAtual, p.tempoVelocidadeMs, p.tempoOcupacaoMs);
      Medida nova = medirPassagem(c.sugerida, p.tempoVelocidadeMs, p.tempoOcupacaoMs);
      EXPECT_DOUBLE_EQ(e.atual.velocidade, atual.velocidade) << c.nome;
      EXPECT_DOUBLE_EQ(e.sugerida.velocidade, nova.velocidade) << c.nome;
      EXPECT_DOUBLE_EQ(e.sugerida.comprimento, nova.comprimento) << c.nome;
    }
  }
}

TEST(Calibracao, OEfeitoLevaAReferencia) {
  // Passes at exactly the known speed: with the suggestion each reads it back.
  auto r = calibrarDistancia({80, 0}, std::vector<PassagemCalibracao>{{1, 180, 200}}, 400);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->distanciaSugeridaCm, 400);  // 80 × 180 / 36
  EXPECT_NEAR(r->passagens[0].sugerida.velocidade, 80.0, 1e-9);
  r = calibrarDistancia({60, 0}, std::vector<PassagemCalibracao>{{1, 300, 330}}, 400);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->distanciaSugeridaCm, 500);
  EXPECT_NEAR(r->passagens[0].atual.velocidade, 48.0, 1e-9);
  EXPECT_NEAR(r->passagens[0].sugerida.velocidade, 60.0, 1e-9);
  // By length: the vehicle reads back its length.
  r = calibrarDistancia({0, 450}, std::vector<PassagemCalibracao>{{1, 200, 300}}, 400);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->passagens[0].sugerida.comprimento, 450.0, 1e-9);
  EXPECT_NEAR(r->passagens[0].atual.comprimento, 600.0, 1e-9);
}

TEST(Calibracao, Recusas) {
  const std::vector<PassagemCalibracao> uma{{1, 200, 250}};
  struct Caso {
    const char* nome;
    ReferenciaCalibracao ref;
    std::vector<PassagemCalibracao> passagens;
    const char* trecho;
  } casos[] = {
      {"nenhuma referência", {0, 0}, uma, "um dos dois"},
      {"as duas", {60, 450}, uma, "um dos dois"},
      {"velocidade negativa", {-60, 0}, uma, "um dos dois"},
      {"comprimento negativo com velocidade", {60, -1}, uma, "um dos dois"},
      {"sem passagens", {60, 0}, {}, "ao menos uma passagem"},
      {"tempo entre laços zero", {60, 0}, {{9, 0, 250}}, "passagem 9 não tem tempo entre os laços"},
      {"ocupação zero com comprimento", {0, 450}, {{1, 200, 250}, {4, 200, 0}}, "passagem 4 não tem tempo de ocupação"},
  };
  for (const auto& c : casos) {
    auto r = calibrarDistancia(c.ref, c.passagens, 400);
    ASSERT_FALSE(r) << c.nome;
    EXPECT_NE(r.error().texto.find(c.trecho), std::string::npos) << c.nome << ": " << r.error().texto;
  }
  // Occupancy 0 does not matter for a known speed.
  EXPECT_TRUE(calibrarDistancia({60, 0}, std::vector<PassagemCalibracao>{{1, 200, 0}}, 400));
}
