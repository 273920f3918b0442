// Per-passage classification, lane means and the two sample texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sampler/amostra_consolidada.h"
#include "sampler/amostra_janela.h"
#include "estacao/classificacao.h"

using namespace estacao;

namespace {
// Numbers the categories 1, 2, 3… in the order given, so a case decides which category is tried
// first by its listing order; the fourth field is false for every category built here.
std::vector<Categoria> categoriasDe(std::initializer_list<std::pair<int, int>> limites) {
  std::vector<Categoria> cs;
  int id = 1;
  for (auto [min, max] : limites) cs.push_back(Categoria{id++, min, max, false});
  return cs;
}

// Three contiguous categories, ids 1 to 3, covering 0–600, 600–1200 and 1200–3000 cm.
const std::vector<Categoria> kExemplo = categoriasDe({{0, 600}, {600, 1200}, {1200, 3000}});

// One passage and the single band and cell it must land in; the test loop turns each expected
// index into an array with a 1 there and 0 elsewhere.
struct CasoPassagem {
  const char* nome;
  int distancia;  // 0: lane without a configuration row
  int tempoVelocidade, tempoOcupacao;
  std::vector<Categoria> categorias;
  int bandaEsperada, celulaEsperada;
};

// Classifies one passage through the whole path (distance, arithmetic,
// truncation, matching) and returns its lane record.
RegistroFaixa classificar(const CasoPassagem& c) {
  // Only lane 3 gets a row, and only for a nonzero distance, so a distancia of 0 exercises the 400
  // cm fallback.
  Distancias d;
  if (c.distancia != 0) d[3] = c.distancia;
  Apuracao a;
  // The passage has id 7 and lane 3, with the case's tempoVelocidade and tempoOcupacao.
  contarPassagem(a, Passagem{7, 3, c.tempoVelocidade, 2, c.tempoOcupacao}, d, c.categorias);
  // at() throws when the passage left no record for lane 3, so a case whose passage was not
  // counted fails here.
  return a.faixas.at(3);
}

// Ten adjacent 100 cm categories, id i+1 covering 100·i to 100·i+100, so a 950 cm length matches
// the tenth.
std::vector<Categoria> dezCategorias() {
  std::vector<Categoria> cs;
  for (int i = 0; i < 10; ++i) cs.push_back(Categoria{i + 1, 100 * i, 100 * i + 100, false});
  return cs;
}

// Adds ids 11 and 12 above 1000 cm, to check that matches beyond the tenth category still share
// cell 9.
std::vector<Categoria> dozeCategorias() {
  auto cs = dezCategorias();
  cs.push_back(Categoria{11, 1000, 1100, false});
  cs.push_back(Categoria{12, 1100, 1200, false});
  return cs;
}

// Speed in km/h is distance over tempoVelocidade times 36: 100 cm in 90 ms gives 40, band 1, while
// 190 cm in 171 ms falls just under 40 and stays in band 0. Length is speed in cm/ms times
// tempoOcupacao: 300 cm over 150 ms and 270 ms gives 540. After truncation to whole centimetres, a
// category matches only when min < length <= max.
TEST(Classificacao, LimitesDeBandaECategoria) {
  const CasoPassagem casos[] = {
      {"100 cm em 90 ms: exatamente 40 km/h", 100, 90, 1000, kExemplo, 1, 1},
      {"190 cm em 171 ms: 39.99999999999999 km/h", 190, 171, 1000, kExemplo, 0, 1},
      {"409.99999999999994 cm é classificado como 409", 200, 100, 205, categoriasDe({{0, 409}, {409, 500}}), 2, 0},
      {"comprimento igual ao mínimo fica fora", 300, 150, 270, categoriasDe({{540, 600}, {0, 540}}), 2, 1},
      {"comprimento igual ao máximo fica dentro", 300, 150, 270, categoriasDe({{0, 540}, {540, 600}}), 2, 0},
      {"sobrepostas: a primeira em ordem de id vence", 300, 100, 300, categoriasDe({{800, 1000}, {0, 3000}}), 4, 0},
      {"sem categorias: célula 9", 300, 100, 300, {}, 4, 9},
      {"nenhuma categoria casa: célula 9", 300, 100, 300, categoriasDe({{0, 100}}), 4, 9},
      {"ocupação 0: comprimento 0 fora de mínimo 0", 300, 100, 0, kExemplo, 4, 9},
      {"ocupação 0 casa mínimo negativo", 300, 100, 0, categoriasDe({{-1, 10}}), 4, 0},
      {"décima categoria vai para a célula 9", 100, 100, 950, dezCategorias(), 0, 9},
      {"décima segunda categoria também na célula 9", 100, 100, 1150, dozeCategorias(), 0, 9},
      {"segunda categoria de dez fica na célula 1", 100, 100, 150, dezCategorias(), 0, 1},
      {"faixa sem distância usa 400 cm", 0, 360, 540, kExemplo, 1, 0},
      {"60 km/h exatos: banda 2", 500, 300, 100, kExemplo, 2, 0},
      {"140 km/h ou mais: banda 6", 1400, 36, 10, kExemplo, 6, 0},
      {"muito rápido continua na banda 6", 400, 1, 1, kExemplo, 6, 0},
  };
  // Every case must yield exactly one count in each array and a quantidade of 1.
  for (const auto& c : casos) {
    RegistroFaixa r = classificar(c);
    std::array<int, kCelulas> bandas{}, celulas{};
    bandas[c.bandaEsperada] = 1;
    celulas[c.celulaEsperada] = 1;
    EXPECT_EQ(r.Velocidades, bandas) << c.nome;
    EXPECT_EQ(r.Categorias, celulas) << c.nome;
    EXPECT_EQ(r.quantidade, 1) << c.nome;
  }
}

// These exact doubles pin the arithmetic down: 190 cm in 171 ms must come out just below 40, not
// on it, and 200 cm with 205 ms must come out just below 410.
TEST(Classificacao, OrdemDasOperacoesNosLimites) {
  EXPECT_EQ(medirPassagem(100, 90, 0).velocidade, 40.0);
  EXPECT_EQ(medirPassagem(190, 171, 0).velocidade, 39.99999999999999);
  Medida m = medirPassagem(200, 100, 205);
  EXPECT_EQ(m.comprimento, 409.99999999999994);
  // The unrounded length is what the sum keeps.
  Apuracao a;
  // Distancias maps a lane to its loop distance; here lane 1 is 200 cm.
  contarPassagem(a, Passagem{1, 1, 100, 2, 205}, Distancias{{1, 200}}, kExemplo);
  EXPECT_EQ(a.faixas.at(1).somaComprimento, 409.99999999999994);
  // Bands are 20 km/h wide from 40 up. Band 0 is below 40, band 6 starts at 140, and a negative
  // speed also maps to band 0.
  EXPECT_EQ(faixaVelocidade(139.99999999999997), 5);
  EXPECT_EQ(faixaVelocidade(140.0), 6);
  EXPECT_EQ(faixaVelocidade(-3.0), 0);
}

// Lane 1 uses 300 cm. At 150 ms that gives 72 km/h and 540 cm, at 100 ms 108 km/h and 900 cm, at
// 400 ms 27 km/h and 300 cm, so the means are (72+108+27)/3 = 69 and (540+900+300)/3 = 580. Lane 2
// falls back to 400 cm: 360 ms gives 40 km/h and 600 cm, which is inside 0–600 because the maximum
// is included.
TEST(Classificacao, ExemploTrabalhadoDeUmaJanela) {
  Distancias d{{1, 300}, {4, 0}};  // lane 2 has no row; lane 4 is configured but has no passage
  Apuracao a;
  const Passagem ps[] = {{11, 1, 150, 2, 270}, {12, 1, 100, 2, 300}, {13, 2, 360, 2, 540}, {14, 1, 400, 3, 400}};
  for (const auto& p : ps) contarPassagem(a, p, d, kExemplo);
  // A record exists only for a lane that had a passage, so configured lane 4 has none.
  ASSERT_EQ(a.faixas.size(), 2u);
  EXPECT_EQ(a.ids, (std::vector<long long>{11, 12, 13, 14}));

  RegistroFaixa f1 = a.faixas.at(1);
  calcularMedias(f1, 15);
  EXPECT_EQ(f1.IDFaixa, 1);
  EXPECT_EQ(f1.Categorias, (std::array<int, 10>{2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f1.Velocidades, (std::array<int, 10>{1, 0, 1, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f1.VelocidadeMedia, 69);
  EXPECT_EQ(f1.ComprimentoMedio, 580);
  // GapMedio is quantidade over minutes, truncated: 3 passages in 15 minutes gives 0.
  EXPECT_EQ(f1.GapMedio, 0);
  EXPECT_EQ(f1.OcupacaoMedia, 0);

  RegistroFaixa f2 = a.faixas.at(2);
  calcularMedias(f2, 15);
  EXPECT_EQ(f2.IDFaixa, 2);
  EXPECT_EQ(f2.Categorias, (std::array<int, 10>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f2.Velocidades, (std::array<int, 10>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f2.VelocidadeMedia, 40);
  EXPECT_EQ(f2.ComprimentoMedio, 600);
}

// Means truncate toward zero: 50.9 becomes 50, and −7.5/3 = −2.5 becomes −2. GapMedio is
// quantidade/minutos, so 44 passages in 15 minutes give 2. OcupacaoMedia stays 0 in every case.
TEST(Classificacao, MediasTruncamEFluxoPorMinuto) {
  struct Caso {
    double somaV, somaC;
    int quantidade, minutos;
    int vm, cm, gap;
  } casos[] = {
      {44 * 50.9, 44 * 420.99, 44, 15, 50, 420, 2},
      {14 * 80.0, 14 * 400.0, 14, 15, 80, 400, 0},
      {3 * 33.3, -7.5, 3, 7, 33, -2, 0},  // toward zero, also for negative sums
      {1e300, 1e300, 1, 1, 2147483647, 2147483647, 1},  // out of range saturates
  };
  for (const auto& c : casos) {
    RegistroFaixa r;
    r.somaVelocidade = c.somaV;
    r.somaComprimento = c.somaC;
    r.quantidade = c.quantidade;
    calcularMedias(r, c.minutos);
    EXPECT_EQ(r.VelocidadeMedia, c.vm);
    EXPECT_EQ(r.ComprimentoMedio, c.cm);
    EXPECT_EQ(r.GapMedio, c.gap);
    EXPECT_EQ(r.OcupacaoMedia, 0);
  }
}

// A tempoVelocidade of zero or below skips the passage entirely and records only its id in
// semVelocidade. Over the fallback 400 cm, 100 ms then gives 4 cm/ms = 144 km/h.
TEST(Classificacao, PassagemSemVelocidadeNaoEntraEmNada) {
  Apuracao a;
  contarPassagem(a, Passagem{1, 1, 0, 2, 300}, {}, kExemplo);
  contarPassagem(a, Passagem{2, 1, -40, 2, 300}, {}, kExemplo);
  EXPECT_TRUE(a.faixas.empty());
  EXPECT_TRUE(a.ids.empty());
  contarPassagem(a, Passagem{3, 1, 100, 2, 300}, {}, kExemplo);
  EXPECT_EQ(a.semVelocidade, (std::vector<long long>{1, 2}));
  EXPECT_EQ(a.ids, (std::vector<long long>{3}));
  EXPECT_EQ(a.faixas.at(1).quantidade, 1);
  EXPECT_EQ(a.faixas.at(1).somaVelocidade, 144.0);
}

// With 400 cm, speed is 14400/t km/h, ranging from 14400 down to 14.4. Bands stop at 6, so cells 7
// to 9 stay zero while all nine passages are counted.
TEST(Classificacao, VelocidadesSeteANoveSempreZero) {
  Apuracao a;
  for (int t : {1, 2, 10, 28, 36, 50, 100, 300, 1000}) contarPassagem(a, Passagem{t, 5, t, 2, 300}, {}, kExemplo);
  const auto& v = a.faixas.at(5).Velocidades;
  EXPECT_EQ(v[7] + v[8] + v[9], 0);
  int total = 0;
  for (int x : v) total += x;
  EXPECT_EQ(total, 9);
}

// Lane keys are strings and sort as text, so "10" comes between "1" and "2".
TEST(TextoAmostra, ConsolidadaOrdenaChavesComoTexto) {
  AmostraConsolidada a;
  a.IDEquipamento = 7;
  a.DataHora = "2025-03-05 10:15:00";
  a.TempoAmostra = 15;
  for (int faixa : {2, 10, 1}) {
    RegistroFaixa r;
    r.IDFaixa = faixa;
    r.Categorias[0] = faixa;
    a.ResumoPorFaixa[std::to_string(faixa)] = estatisticaDe(r);
  }
  std::string t = textoAmostraConsolidada(a);
  auto p1 = t.find("\"1\": {"), p10 = t.find("\"10\": {"), p2 = t.find("\"2\": {");
  ASSERT_NE(p1, std::string::npos);
  ASSERT_NE(p10, std::string::npos);
  ASSERT_NE(p2, std::string::npos);
  EXPECT_LT(p1, p10);
  EXPECT_LT(p10, p2);
}

// Builds the expected array layout: one value per line indented two spaces past recuo, a comma
// after all but the last, and the closing bracket at recuo.
std::string linhasArray(const std::array<int, 10>& v, const std::string& recuo) {
  std::string s = "[\n";
  for (size_t i = 0; i < v.size(); ++i) s += recuo + "  " + std::to_string(v[i]) + (i + 1 < v.size() ? ",\n" : "\n");
  return s + recuo + "]";
}

// Pins the exact text: two-space indentation, keys in the order written, arrays one value per
// line, and no newline after the final brace.
TEST(TextoAmostra, ConsolidadaByteAByte) {
  RegistroFaixa r;
  r.Categorias = {2, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  r.Velocidades = {1, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  r.VelocidadeMedia = 69;
  r.ComprimentoMedio = 580;
  r.GapMedio = 3;
  // Aggregate order: equipment id, date-time text, sample minutes, then the map from lane key to
  // statistics.
  AmostraConsolidada a{42, "2025-03-05 10:15:00", 15, {{"1", estatisticaDe(r)}}};
  std::string esperado = std::string("{\n") +
                         "  \"id_equipamento\": 42,\n"
                         "  \"data_hora_amostra\": \"2025-03-05 10:15:00\",\n"
                         "  \"tempo_amostra_minutos\": 15,\n"
                         "  \"resumo_por_faixa\": {\n"
                         "    \"1\": {\n"
                         "      \"categorias\": " + linhasArray(r.Categorias, "      ") + ",\n" +
                         "      \"velocidades\": " + linhasArray(r.Velocidades, "      ") + ",\n" +
                         "      \"velocidade_media\": 69,\n"
                         "      \"comprimento_medio\": 580,\n"
                         "      \"gap_medio\": 3,\n"
                         "      \"ocupacao_media\": 0\n"
                         "    }\n"
                         "  }\n"
                         "}";
  EXPECT_EQ(textoAmostraConsolidada(a), esperado);
}
}  // namespace
