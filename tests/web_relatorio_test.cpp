// The daily report's data: the lane-health intervals of a day from the
// collector's health events, the nearest-rank speed percentiles against a
// computation straight from their definition, and "/api/relatorio/dia" and
// "/api/relatorio/local" through the site's route table against a real
// database.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/json_texto.h"
#include "estacao/percentis.h"
#include "tests/web_site_local.h"
#include "web/relatorio/relatorio_dia.h"

using namespace estacao;

namespace {

// Code of a lane-health event: lane 1-8, check (1 no passages, 2 chatter,
// 3 locked on, 4 no change), kind (0 begin, 1 still going, 2 end).
int codigo(int faixa, int verificacao, int tipo) { return 200 + (faixa - 1) * 12 + (verificacao - 1) * 3 + tipo; }

}  // namespace

TEST(RelatorioSaude, IntervalosDoDiaAPartirDosEventos) {
  const std::string d = "2024-05-17";
  struct Caso {
    const char* nome;
    std::vector<std::pair<int, std::string>> eventos;
    std::vector<IntervaloSaude> esperado;
  } casos[] = {
      {"begin and end within the day",
       {{codigo(2, 2, 0), d + " 10:00:30"}, {codigo(2, 2, 1), d + " 11:00:30"}, {codigo(2, 2, 2), d + " 12:15:00"}},
       {{2, "tagarela", d + " 10:00:30", d + " 12:15:00", false, false}}},
      {"begun the day before, ended within",
       {{codigo(3, 1, 0), "2024-05-16 22:00:00"}, {codigo(3, 1, 1), "2024-05-16 23:00:00"}, {codigo(3, 1, 2), d + " 06:00:00"}},
       {{3, "sem passagens", d + " 00:00:00", d + " 06:00:00", true, false}}},
      {"only repeats: begun before, still going at the day's end",
       {{codigo(1, 3, 1), "2024-05-16 23:30:00"}, {codigo(1, 3, 1), d + " 00:30:00"}},
       {{1, "travado", d + " 00:00:00", d + " 23:59:59", true, true}}},
      {"an end without its beginning",
       {{codigo(8, 4, 2), d + " 03:00:00"}},
       {{8, "sem variação", d + " 00:00:00", d + " 03:00:00", true, false}}},
      {"ended the day before: nothing",
       {{codigo(4, 2, 0), "2024-05-16 10:00:00"}, {codigo(4, 2, 2), "2024-05-16 11:00:00"}},
       {}},
      {"two states of one lane, and events after the day ignored",
       {{codigo(5, 2, 0), d + " 08:00:00"}, {codigo(5, 2, 2), d + " 08:10:00"}, {codigo(5, 1, 0), d + " 20:00:00"},
        {codigo(5, 1, 2), "2024-05-18 01:00:00"}, {codigo(6, 2, 0), "2024-05-18 00:00:10"}},
       {{5, "tagarela", d + " 08:00:00", d + " 08:10:00", false, false},
        {5, "sem passagens", d + " 20:00:00", d + " 23:59:59", false, true}}},
      {"other codes ignored", {{2, d + " 09:00:00"}, {296, d + " 09:00:00"}, {199, d + " 09:00:00"}}, {}},
  };
  for (const auto& c : casos) EXPECT_EQ(intervalosSaudeDoDia(c.eventos, d), c.esperado) << c.nome;
}

// Against the definition itself: the smallest speed v of the set with
// count(speeds ≤ v) × 100 ≥ P × n, truncated.
TEST(RelatorioPercentis, IguaisADefinicaoDePosicaoMaisProxima) {
  std::mt19937 gerador(7);
  std::uniform_real_distribution<double> velocidade(5.0, 160.0);
  for (size_t n : {1u, 2u, 3u, 7u, 20u, 100u, 101u, 997u}) {
    std::vector<double> v(n);
    for (auto& x : v) x = velocidade(gerador);
    if (n == 20) for (size_t i = 0; i < n; ++i) v[i] = static_cast<double>(i + 1);  // 85 % of 20 is exactly 17
    std::vector<double> copia = v;
    auto p = calcularPercentis(copia);
    for (size_t k = 0; k < kPercentis.size(); ++k) {
      double melhor = 1e9;
      for (double candidato : v) {
        size_t ate = 0;
        for (double x : v) ate += x <= candidato;
        if (ate * 100 >= static_cast<size_t>(kPercentis[k]) * n) melhor = std::min(melhor, candidato);
      }
      ASSERT_TRUE(p[k]);
      EXPECT_EQ(*p[k], static_cast<int>(std::trunc(melhor))) << "n=" << n << " P" << kPercentis[k];
    }
  }
  std::vector<double> vinte(20);
  for (size_t i = 0; i < 20; ++i) vinte[i] = static_cast<double>(20 - i);
  EXPECT_EQ(calcularPercentis(vinte), (std::array<std::optional<int>, 4>{3, 10, 17, 19}));
  std::vector<double> vazio;
  EXPECT_EQ(calcularPercentis(vazio), (std::array<std::optional<int>, 4>{}));
}

// Lane 1 counts all day; lane 2 chatters from 10:00 to 12:00 (its vehicles
// then are shown, flagged, and left out of the total); lane 3 is active and
// silent; lane 4 inactive and silent is absent. The chatter was found over
// the minute before its begin event, so the failure starts at 09:59:00: the
// 09:45 window and the 9h hour of lane 2 are flagged too. Every number is the
// one the traffic day ("/api/trafego/dia") gives for the same day.
TEST(RelatorioDia, VolumesPorHoraComFalhasForaDoTotal) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  auto& b = site.banco;
  b.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES "
        "(1, 1, 300), (2, 1, 400), (3, 1, 400), (4, 0, 400);"
        "UPDATE configuracoes_sistema SET id_equipamento = 4321 WHERE id = 1");
  auto passagem = [&](int faixa, int tv, int to, const std::string& quando) {
    b.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
          "tempo_ocupacao_ms, data_hora_registro) VALUES (1, " + std::to_string(faixa) + ", " + std::to_string(tv) +
          ", 2, " + std::to_string(to) + ", '" + quando + "')");
  };
  passagem(1, 150, 270, "2024-05-17 00:10:00");  // 72 km/h
  passagem(1, 100, 300, "2024-05-17 10:30:00");  // 108 km/h
  passagem(1, 120, 300, "2024-05-17 23:59:59");  // 90 km/h
  passagem(1, 150, 270, "2024-05-18 00:00:00");  // the next day
  passagem(2, 360, 540, "2024-05-17 09:59:59");  // 40 km/h, before the chatter
  for (int i = 0; i < 5; ++i) passagem(2, 66, 100, "2024-05-17 10:0" + std::to_string(i) + ":00");  // phantoms
  passagem(2, 66, 100, "2024-05-17 11:59:00");
  passagem(2, 0, 300, "2024-05-17 13:00:00");  // no travel time
  passagem(2, 0, 300, "2024-05-17 10:30:00");  // no travel time, while chattering
  b.sql("INSERT INTO eventos_sistema (codigo_evento, data_hora_registro) VALUES "
        "(" + std::to_string(codigo(2, 2, 0)) + ", '2024-05-17 10:00:00'),"
        "(" + std::to_string(codigo(2, 2, 2)) + ", '2024-05-17 12:00:00')");

  auto r = site.get("/api/relatorio/dia?data=2024-05-17");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  auto j = nlohmann::json::parse(r->body);
  EXPECT_EQ(j["data"], "2024-05-17");
  EXPECT_EQ(j["id_equipamento"], 4321);
  ASSERT_EQ(j["faixas"].size(), 3u) << r->body;
  auto f1 = j["faixas"][0], f2 = j["faixas"][1], f3 = j["faixas"][2], t = j["total"];
  EXPECT_EQ(f1["faixa"], 1);
  EXPECT_EQ(f1["veiculos"], 3);
  EXPECT_EQ(f1["por_hora"][0], 1);
  EXPECT_EQ(f1["por_hora"][10], 1);
  EXPECT_EQ(f1["por_hora"][23], 1);
  EXPECT_EQ(f1["percentis"], nlohmann::json::parse("[72, 90, 108, 108]"));
  EXPECT_EQ(f2["veiculos"], 7);
  EXPECT_EQ(f2["sem_velocidade"], 2);
  EXPECT_EQ(f2["por_hora"][10], 5);
  // Flagged: 9h to 11h (the end at 12:00:00 does not reach into 12h).
  for (int h = 0; h < 24; ++h) EXPECT_EQ(f2["hora_com_falha"][h], h >= 9 && h <= 11) << h;
  EXPECT_EQ(f3["veiculos"], 0);
  EXPECT_EQ(f3["percentis"], nlohmann::json::parse("[null, null, null, null]"));
  // The total: lane 1's three (lane 2's at 09:59:59 is in its failing
  // window), and lane 2's passage without travel time outside the chatter.
  EXPECT_EQ(t["veiculos"], 3);
  EXPECT_EQ(t["por_hora"][10], 1);
  EXPECT_EQ(t["por_hora"][11], 0);
  EXPECT_EQ(t["por_hora"][9], 0);
  EXPECT_EQ(t["sem_velocidade"], 1);
  EXPECT_EQ(j["deixados_de_fora"], 7);
  EXPECT_EQ(t["percentis"], nlohmann::json::parse("[72, 90, 108, 108]"));
  EXPECT_EQ(t["percentis_por_hora"][0], nlohmann::json::parse("[72, 72, 72, 72]"));
  ASSERT_EQ(j["saude"].size(), 1u);
  EXPECT_EQ(j["saude"][0]["estado"], "tagarela");
  EXPECT_EQ(j["saude"][0]["inicio"], "2024-05-17 10:00:00");
  EXPECT_EQ(j["saude"][0]["fim"], "2024-05-17 12:00:00");
  long long categorias = 0;
  for (const auto& c : t["categorias"]) categorias += c.get<long long>();
  EXPECT_EQ(categorias, 3);

  // One computation: the traffic day's lanes and "todas" say the same.
  auto d = site.get("/api/trafego/dia?data=2024-05-17");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->status, 200) << d->body;
  auto dia = nlohmann::json::parse(d->body);
  auto mesmo = [](const nlohmann::json& rel, const nlohmann::json& traf, const std::string& onde) {
    EXPECT_EQ(rel["veiculos"], traf["veiculos"]) << onde;
    EXPECT_EQ(rel["por_hora"], traf["por_hora"]) << onde;
    EXPECT_EQ(rel["categorias"], traf["categorias"]) << onde;
    EXPECT_EQ(rel["bandas"], traf["velocidades"]) << onde;
    EXPECT_EQ(rel["velocidade_media"], traf["velocidade_media"]) << onde;
    for (size_t k = 0; k < kPercentis.size(); ++k) {
      const std::string p = "p" + std::to_string(kPercentis[k]);
      EXPECT_EQ(rel["percentis"][k], traf["velocidade_percentis"][p]) << onde << " " << p;
      for (size_t h = 0; h < 24; ++h) {
        EXPECT_EQ(rel["percentis_por_hora"][h][k], traf["velocidade_percentis_por_hora"][p][h]) << onde << " " << h;
      }
    }
  };
  mesmo(t, dia["todas"], "todas");
  long long emFalha = 0;
  for (const auto& f : j["faixas"]) {
    auto traf = std::find_if(dia["faixas"].begin(), dia["faixas"].end(), [&](const auto& x) { return x["faixa"] == f["faixa"]; });
    ASSERT_NE(traf, dia["faixas"].end()) << f["faixa"];
    mesmo(f, *traf, "faixa " + f["faixa"].dump());
    for (size_t h = 0; h < 24; ++h) EXPECT_EQ(f["hora_com_falha"][h], (*traf)["falha_por_hora"][h] != "") << h;
    emFalha += (*traf)["veiculos_em_falha"].get<long long>();
  }
  EXPECT_EQ(j["deixados_de_fora"], emFalha);

  for (const char* ruim : {"2024-13-01", "17/05/2024", "2024-05-17'--"}) {
    EXPECT_TRUE(respondeuErro(site.get(std::string("/api/relatorio/dia?data=") + ruim), 400,
                              "Data inválida: use AAAA-MM-DD")) << ruim;
  }
}

TEST(RelatorioDia, LocalDaEstacaoGravadoELido) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  auto vazio = site.get("/api/relatorio/local");
  ASSERT_TRUE(vazio);
  EXPECT_EQ(vazio->body, "{\"rodovia\":\"\",\"km\":\"\",\"municipio\":\"\",\"uf\":\"\",\"sentidos\":\"\"}\n");
  auto r = site.post("/api/relatorio/local",
                     R"({"rodovia": "BR-116", "km": "123,4", "municipio": "São José <b>", "uf": "SP", "sentidos": "1: norte; 2: sul"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  auto lido = site.get("/api/relatorio/local");
  EXPECT_EQ(lido->body, "{\"rodovia\":\"BR-116\",\"km\":\"123,4\",\"municipio\":\"São José \\u003cb\\u003e\",\"uf\":\"SP\","
                        "\"sentidos\":\"1: norte; 2: sul\"}\n");
  auto dia = nlohmann::json::parse(site.get("/api/relatorio/dia?data=2024-05-17")->body);
  EXPECT_EQ(dia["local"]["rodovia"], "BR-116");
  struct Caso {
    std::string corpo, erro;
  } ruins[] = {
      {R"({"uf": "SPX"})", "Payload inválido: uf passa de 2 caracteres"},
      {R"({"km": 12})", "Payload inválido"},
      {"[", "Payload inválido"},
      {R"({"rodovia": ")" + std::string(61, 'x') + "\"}", "Payload inválido: rodovia passa de 60 caracteres"},
  };
  for (const auto& c : ruins) EXPECT_TRUE(respondeuErro(site.post("/api/relatorio/local", c.corpo), 400, c.erro)) << c.corpo;
  // Accented letters count as one character each.
  auto acentos = site.post("/api/relatorio/local", R"({"uf": "ÁÉ"})");
  EXPECT_EQ(acentos->status, 200);
  EXPECT_EQ(nlohmann::json::parse(site.get("/api/relatorio/local")->body)["rodovia"], "");
}
