// "/api/trafego/hoje" through the site's route table in this process, against
// a real database: a day's vehicles, speeds, classes and windows per lane,
// classified as the sampler classifies them.
#include <gtest/gtest.h>

#include <numeric>

#include "common/json_texto.h"
#include "tests/web_site_local.h"

using namespace estacao;

namespace {

// Three length classes (cells 0, 1, 2) and loop distances: lane 1 at 300 cm,
// lane 2 without a row (measured with 400 cm), lane 3 configured but silent.
void prepararReferencias(BancoTeste& b) {
  b.sql("DELETE FROM categorias_veiculo;"
        "INSERT INTO categorias_veiculo (id, descricao, comprimento_min_cm, comprimento_max_cm) VALUES "
        "(1, 'Curto', 0, 600), (2, 'Médio', 600, 1200), (3, 'Longo', 1200, 3000);"
        "DELETE FROM faixas_configuracao;"
        "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES (1, 1, 300), (3, 1, 300)");
}

void passagem(BancoTeste& b, int faixa, int tv, int to, const std::string& quando) {
  b.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
        "tempo_ocupacao_ms, data_hora_registro) VALUES (1, " + std::to_string(faixa) + ", " + std::to_string(tv) +
        ", 2, " + std::to_string(to) + ", '" + quando + "')");
}

Json obter(const SiteLocal& site, const std::string& alvo) {
  auto r = site.get(alvo);
  EXPECT_TRUE(r);
  if (!r) return {};
  EXPECT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  return Json::parse(r->body, nullptr, false);
}

const Json* faixa(const Json& d, int numero) {
  for (const auto& f : d["faixas"]) {
    if (f["faixa"] == numero) return &f;
  }
  return nullptr;
}

std::vector<long long> v(std::initializer_list<long long> l) { return l; }

}  // namespace

// Lane 1: 20 m/s, 30 m/s and 7.5 m/s over 300 cm (72, 108 and 27 km/h; 540,
// 900 and 300 cm); lane 2: 11.1 m/s over the default 400 cm (40 km/h, 600 cm).
TEST(TrafegoHoje, VeiculosVelocidadesClassesEJanelasPorFaixa) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  prepararReferencias(site.banco);
  passagem(site.banco, 1, 150, 270, "2024-05-17 08:05:00");
  passagem(site.banco, 1, 100, 300, "2024-05-17 08:29:59");
  passagem(site.banco, 1, 400, 400, "2024-05-17 09:00:00");
  passagem(site.banco, 2, 360, 540, "2024-05-17 23:59:59");
  passagem(site.banco, 2, 360, 540, "2024-05-17 00:00:00");
  // Not measured: a travel time of 0 (the sampler counts it in no sample).
  passagem(site.banco, 1, 0, 300, "2024-05-17 10:00:00");
  // Outside the day, or on lanes the station does not have.
  passagem(site.banco, 1, 150, 270, "2024-05-16 23:59:59");
  passagem(site.banco, 1, 150, 270, "2024-05-18 00:00:00");
  passagem(site.banco, 0, 150, 270, "2024-05-17 12:00:00");
  passagem(site.banco, 9, 150, 270, "2024-05-17 12:00:00");

  Json d = obter(site, "/api/trafego/hoje?data=2024-05-17");
  ASSERT_FALSE(d.is_discarded());
  EXPECT_EQ(d["data"], "2024-05-17");
  EXPECT_EQ(d["tempo_amostra"], 15);
  ASSERT_EQ(d["janelas"].size(), 96u);
  EXPECT_EQ(d["janelas"][33], "08:15");
  ASSERT_EQ(d["faixas"].size(), 3u);  // 1 and 3 configured, 2 with passages
  EXPECT_EQ(d["categorias"][1]["descricao"], "Médio");

  const Json* f1 = faixa(d, 1);
  ASSERT_TRUE(f1);
  EXPECT_EQ((*f1)["veiculos"], 3);
  EXPECT_EQ((*f1)["sem_velocidade"], 1);
  EXPECT_EQ((*f1)["velocidade_media"], 69);   // 207 / 3
  EXPECT_EQ((*f1)["velocidade_p85"], 108);    // rank ceil(0.85 * 3) = 3 of 27, 72, 108
  EXPECT_EQ((*f1)["comprimento_medio"], 580); // 1740 / 3
  EXPECT_EQ((*f1)["categorias"].get<std::vector<long long>>(), v({2, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ((*f1)["velocidades"].get<std::vector<long long>>(), v({1, 0, 1, 0, 1, 0, 0}));
  auto janelas1 = (*f1)["por_janela"].get<std::vector<long long>>();
  ASSERT_EQ(janelas1.size(), 96u);
  EXPECT_EQ(janelas1[32], 1);  // 08:00-08:15
  EXPECT_EQ(janelas1[33], 1);  // 08:15-08:30, its last second
  EXPECT_EQ(janelas1[36], 1);  // 09:00
  EXPECT_EQ(std::accumulate(janelas1.begin(), janelas1.end(), 0LL), 3);

  const Json* f2 = faixa(d, 2);
  ASSERT_TRUE(f2);
  EXPECT_EQ((*f2)["veiculos"], 2);
  EXPECT_EQ((*f2)["velocidade_media"], 40);
  EXPECT_EQ((*f2)["velocidades"].get<std::vector<long long>>(), v({0, 2, 0, 0, 0, 0, 0}));
  EXPECT_EQ((*f2)["categorias"][0], 2);  // 600 cm is the upper bound of the first class
  EXPECT_EQ((*f2)["por_janela"][0], 1);
  EXPECT_EQ((*f2)["por_janela"][95], 1);

  const Json* f3 = faixa(d, 3);
  ASSERT_TRUE(f3);
  EXPECT_EQ((*f3)["veiculos"], 0);
  EXPECT_TRUE((*f3)["velocidade_media"].is_null());
  EXPECT_TRUE((*f3)["velocidade_p85"].is_null());

  const Json& t = d["total"];
  EXPECT_EQ(t["veiculos"], 5);
  EXPECT_EQ(t["sem_velocidade"], 1);
  EXPECT_EQ(t["velocidade_media"], 57);   // (207 + 80) / 5 = 57.4
  EXPECT_EQ(t["velocidade_p85"], 108);    // rank ceil(4.25) = 5 of 27, 40, 40, 72, 108
  EXPECT_EQ(t["categorias"].get<std::vector<long long>>(), v({4, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t["velocidades"].get<std::vector<long long>>(), v({1, 2, 1, 0, 1, 0, 0}));
}

// Windows follow the configured length, aligned to the hour; a length that
// does not divide 60 ends each hour with a shorter window.
TEST(TrafegoHoje, JanelasDoComprimentoConfigurado) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  prepararReferencias(site.banco);
  passagem(site.banco, 1, 150, 270, "2024-05-17 08:59:59");
  struct Caso {
    int minutos;
    size_t janelas;
    size_t indice;     // of 08:59:59
    std::string rotulo;
  } casos[] = {
      {15, 96, 35, "08:45"}, {10, 144, 53, "08:50"}, {60, 24, 8, "08:00"}, {1, 1440, 539, "08:59"},
      {7, 216, 8 * 9 + 8, "08:56"},
      // Below 1: the sampler's default of 15.
      {0, 96, 35, "08:45"},
  };
  for (const auto& c : casos) {
    site.banco.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = " + std::to_string(c.minutos) + " WHERE id = 1");
    Json d = obter(site, "/api/trafego/hoje?data=2024-05-17");
    ASSERT_EQ(d["janelas"].size(), c.janelas) << c.minutos;
    EXPECT_EQ(d["janelas"][c.indice], c.rotulo) << c.minutos;
    const Json* f1 = faixa(d, 1);
    ASSERT_TRUE(f1);
    EXPECT_EQ((*f1)["por_janela"][c.indice], 1) << c.minutos;
  }
}

// Without "data": the station's today; a malformed date is refused.
TEST(TrafegoHoje, HojeEDataInvalida) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                 "tempo_ocupacao_ms) VALUES (1, 4, 150, 2, 270), (1, 4, 150, 2, 270)");
  Json d = obter(site, "/api/trafego/hoje");
  EXPECT_EQ(d["data"], site.banco.valor("SELECT DATE_FORMAT(CURDATE(), '%Y-%m-%d')"));
  const Json* f4 = faixa(d, 4);
  ASSERT_TRUE(f4);
  EXPECT_EQ((*f4)["veiculos"], 2);
  for (std::string ruim : {"17/05/2024", "2024-13-01", "2024-05-17x", "abc", "2024-05-1"}) {
    EXPECT_TRUE(respondeuErro(site.get("/api/trafego/hoje?data=" + ruim), 400, "Data inválida: use AAAA-MM-DD")) << ruim;
  }
}

// A failing read gives the standard error reply, with the reason in the log
// and no table name on the page.
TEST(TrafegoHoje, LeituraQueFalhaDaErroInternoSemNomeDeTabela) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("RENAME TABLE leituras_trafego TO leituras_fora");
  auto r = site.get("/api/trafego/hoje");
  EXPECT_TRUE(respondeuErro(r, 500, "Erro interno"));
  EXPECT_NE(site.log().find("[ERRO] Falha ao calcular o tráfego do dia:"), std::string::npos) << site.log();
  site.banco.sql("RENAME TABLE leituras_fora TO leituras_trafego");
}
