// "/api/trafego/dia" and "/api/trafego/semana" through the site's route table
// in this process, against a real database: any day by window and by hour,
// speed percentiles, classes, the lanes' failing windows left out of "Todas",
// and the exports' quality column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/json_texto.h"
#include "estacao/classificacao.h"
#include "tests/web_site_local.h"

using namespace estacao;

namespace {

void prepararReferencias(BancoTeste& b) {
  b.sql("DELETE FROM categorias_veiculo;"
        "INSERT INTO categorias_veiculo (id, descricao, comprimento_min_cm, comprimento_max_cm) VALUES "
        "(1, 'Curto', 0, 600), (2, 'Médio', 600, 1200), (3, 'Longo', 1200, 3000);"
        "DELETE FROM faixas_configuracao;"
        "INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES (1, 1, 300)");
}

void passagem(BancoTeste& b, int faixa, int tv, int to, const std::string& quando) {
  b.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
        "tempo_ocupacao_ms, data_hora_registro) VALUES (1, " + std::to_string(faixa) + ", " + std::to_string(tv) +
        ", 2, " + std::to_string(to) + ", '" + quando + "')");
}

// A lane-health event as the collector writes it: lane, check (1 no hits,
// 2 chatter, 3 locked on, 4 no change), kind (0 begin, 1 still going, 2 end).
void evento(BancoTeste& b, int faixa, int checagem, int tipo, const std::string& quando) {
  int codigo = 200 + (faixa - 1) * 12 + (checagem - 1) * 3 + tipo;
  b.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (0, " +
        std::to_string(codigo) + ", '" + quando + "')");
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

template <class T>
std::vector<T> v(std::initializer_list<T> l) { return l; }

// Lane 1 counts well; lane 6 chatters from 10:05 to 10:20, so its windows
// 10:00 and 10:15 hold three phantom vehicles (one before the chatter was
// confirmed); its 10:30 vehicle is trusted again.
void diaComTagarela(BancoTeste& b) {
  prepararReferencias(b);
  passagem(b, 1, 150, 270, "2024-05-17 08:05:00");  // 72 km/h, 540 cm
  passagem(b, 1, 100, 300, "2024-05-17 08:29:59");  // 108 km/h, 900 cm
  passagem(b, 1, 400, 400, "2024-05-17 09:00:00");  // 27 km/h, 300 cm
  passagem(b, 1, 150, 270, "2024-05-17 10:07:00");
  passagem(b, 6, 60, 100, "2024-05-17 10:01:00");   // 240 km/h: phantoms
  passagem(b, 6, 60, 100, "2024-05-17 10:10:00");
  passagem(b, 6, 60, 100, "2024-05-17 10:16:00");
  passagem(b, 6, 200, 300, "2024-05-17 10:31:00");  // 72 km/h
  passagem(b, 1, 150, 270, "2024-05-16 12:00:00");  // the day before: the oldest stored passage
  evento(b, 6, 2, 0, "2024-05-17 10:05:00");
  evento(b, 6, 2, 2, "2024-05-17 10:20:00");
  // Another lane's failure the day before, over: nothing today.
  evento(b, 1, 1, 0, "2024-05-16 01:00:00");
  evento(b, 1, 1, 2, "2024-05-16 05:00:00");
}

}  // namespace

TEST(TrafegoDia, FaixaEmFalhaMarcadaEDeixadaDeForaDeTodas) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  diaComTagarela(site.banco);
  // Passages without a travel time: one inside lane 6's chatter, one trusted.
  passagem(site.banco, 6, 0, 100, "2024-05-17 10:12:00");
  passagem(site.banco, 1, 0, 100, "2024-05-17 11:00:00");
  Json d = obter(site, "/api/trafego/dia?data=2024-05-17");
  ASSERT_FALSE(d.is_discarded());
  EXPECT_EQ(d["data"], "2024-05-17");
  EXPECT_EQ(d["primeiro_dia"], "2024-05-16");
  EXPECT_EQ(d["hoje"], site.banco.valor("SELECT DATE_FORMAT(CURDATE(), '%Y-%m-%d')"));
  EXPECT_EQ(d["percentis"].get<std::vector<int>>(), v<int>({15, 50, 85, 95}));
  ASSERT_EQ(d["horas"].size(), 24u);
  EXPECT_EQ(d["horas"][10], "10:00");

  const Json* f6 = faixa(d, 6);
  ASSERT_TRUE(f6);
  EXPECT_EQ((*f6)["veiculos"], 4);  // the lane's own row keeps every vehicle, and says which are suspect
  EXPECT_EQ((*f6)["falhas"].get<std::vector<std::string>>(), v<std::string>({"tagarela"}));
  EXPECT_EQ((*f6)["janelas_com_falha"], 2);
  EXPECT_EQ((*f6)["veiculos_em_falha"], 3);
  ASSERT_EQ((*f6)["falha_por_janela"].size(), 96u);
  for (size_t j = 0; j < 96; ++j) {
    EXPECT_EQ((*f6)["falha_por_janela"][j], j == 40 || j == 41 ? "tagarela" : "") << j;
  }
  EXPECT_EQ((*f6)["falha_por_hora"][10], "tagarela");
  EXPECT_EQ((*f6)["falha_por_hora"][9], "");
  const Json* f1 = faixa(d, 1);
  ASSERT_TRUE(f1);
  EXPECT_EQ((*f1)["janelas_com_falha"], 0);
  EXPECT_TRUE((*f1)["falhas"].empty());

  // "Todas": lane 6's windows 10:00 and 10:15 left out; "total" keeps everything.
  const Json& todas = d["todas"];
  const Json& total = d["total"];
  EXPECT_EQ(total["veiculos"], 8);
  EXPECT_EQ(todas["veiculos"], 5);
  EXPECT_EQ(total["por_hora"][10], 5);
  EXPECT_EQ(todas["por_hora"][10], 2);
  EXPECT_EQ(todas["por_janela"][40], 1);  // lane 1's 10:07
  EXPECT_EQ(todas["velocidades"][6], 0);  // no phantom at 140 km/h or more
  EXPECT_EQ(total["velocidades"][6], 3);
  EXPECT_EQ(todas["velocidade_percentis"]["p95"], 108);
  EXPECT_EQ((*f6)["sem_velocidade"], 1);
  EXPECT_EQ(total["sem_velocidade"], 2);
  EXPECT_EQ(todas["sem_velocidade"], 1);  // lane 6's is in a failing window
  EXPECT_EQ(total["velocidade_percentis"]["p95"], 240);
  ASSERT_EQ(d["deixado_de_fora"].size(), 1u);
  EXPECT_EQ(d["deixado_de_fora"][0]["faixa"], 6);
  EXPECT_EQ(d["deixado_de_fora"][0]["janelas"], 2);
  EXPECT_EQ(d["deixado_de_fora"][0]["veiculos"], 3);
  EXPECT_EQ(d["nota_qualidade"],
            "“Todas” deixa de fora as janelas em que o laço da faixa falhava: faixa 6 em 2 janelas (tagarela), 3 veículos.");

  // The day before: lane 1 silent from 01:00 to 05:00 (16 windows, no
  // vehicle to leave out, but said); its 12:00 vehicle counts.
  Json antes = obter(site, "/api/trafego/dia?data=2024-05-16");
  EXPECT_EQ(antes["nota_qualidade"],
            "“Todas” deixa de fora as janelas em que o laço da faixa falhava: faixa 1 em 16 janelas (sem passagens), 0 veículos.");
  EXPECT_EQ(antes["todas"]["veiculos"], 1);
  EXPECT_EQ(antes["total"]["veiculos"], 1);
  // A day without failures says nothing.
  Json depois = obter(site, "/api/trafego/dia?data=2024-05-18");
  EXPECT_EQ(depois["nota_qualidade"], "");
  EXPECT_TRUE(depois["deixado_de_fora"].empty());
}

// By hour: volumes, percentiles and classes per lane and in total.
TEST(TrafegoDia, PorHoraVolumesPercentisEClasses) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  diaComTagarela(site.banco);
  Json d = obter(site, "/api/trafego/dia?data=2024-05-17");
  const Json* f1 = faixa(d, 1);
  ASSERT_TRUE(f1);
  auto porHora = (*f1)["por_hora"].get<std::vector<long long>>();
  ASSERT_EQ(porHora.size(), 24u);
  EXPECT_EQ(porHora[8], 2);
  EXPECT_EQ(porHora[9], 1);
  EXPECT_EQ(porHora[10], 1);
  const Json& ph = (*f1)["velocidade_percentis_por_hora"];
  // Hour 8: 72 and 108 km/h. Ranks ⌈0.15×2⌉=1, ⌈0.5×2⌉=1, ⌈0.85×2⌉=2, ⌈0.95×2⌉=2.
  EXPECT_EQ(ph["p15"][8], 72);
  EXPECT_EQ(ph["p50"][8], 72);
  EXPECT_EQ(ph["p85"][8], 108);
  EXPECT_EQ(ph["p95"][8], 108);
  EXPECT_TRUE(ph["p50"][7].is_null());  // no vehicle
  // The day: 27, 72, 72, 108.
  EXPECT_EQ((*f1)["velocidade_percentis"]["p15"], 27);
  EXPECT_EQ((*f1)["velocidade_percentis"]["p50"], 72);
  EXPECT_EQ((*f1)["velocidade_percentis"]["p85"], 108);
  EXPECT_EQ((*f1)["velocidade_p85"], 108);
  EXPECT_EQ((*f1)["categorias_por_hora"][8].get<std::vector<long long>>(),
            v<long long>({1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ((*f1)["categorias_por_hora"][9][0], 1);
  // Hour 10: lane 1's 540 cm and lane 6's 600 cm in the first class, lane 6's
  // three 667 cm phantoms in the second; "todas" without the phantoms.
  EXPECT_EQ(d["total"]["categorias_por_hora"][10][0], 2);
  EXPECT_EQ(d["total"]["categorias_por_hora"][10][1], 3);
  EXPECT_EQ(d["todas"]["categorias_por_hora"][10][0], 2);
  EXPECT_EQ(d["todas"]["categorias_por_hora"][10][1], 0);
}

// Percentiles of a day of many vehicles, per hour and for the day, against a
// computation straight from the definition (sort, then the smallest speed
// with at least p % of the vehicles at or below it).
TEST(TrafegoDia, PercentisIguaisAoCalculoIndependente) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  prepararReferencias(site.banco);
  std::mt19937 gerador(17);
  std::uniform_int_distribution<int> tv(60, 600), hora(6, 8), seg(0, 3599);
  std::vector<std::vector<double>> porHora(24);
  std::vector<double> dia;
  std::string valores;
  for (int i = 0; i < 300; ++i) {
    int t = tv(gerador), h = hora(gerador), s = seg(gerador);
    char quando[32];
    std::snprintf(quando, sizeof quando, "2024-05-17 %02d:%02d:%02d", h, s / 60, s % 60);
    valores += std::string(i ? "," : "") + "(1, 1, " + std::to_string(t) + ", 2, 300, '" + quando + "')";
    // Lane 1 at 300 cm: speed = 3 m ÷ (t / 1000 s) × 3.6.
    double kmh = medirPassagem(300, t, 300).velocidade;
    porHora[static_cast<size_t>(h)].push_back(kmh);
    dia.push_back(kmh);
  }
  site.banco.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                 "tempo_ocupacao_ms, data_hora_registro) VALUES " + valores);
  // A late row of the day before, then one more of the day: the day's ids
  // now hold another day's row, which must not count.
  passagem(site.banco, 1, 100, 300, "2024-05-16 07:30:00");
  passagem(site.banco, 1, 200, 300, "2024-05-17 07:30:00");
  porHora[7].push_back(medirPassagem(300, 200, 300).velocidade);
  dia.push_back(medirPassagem(300, 200, 300).velocidade);
  auto definicao = [](std::vector<double> x, int p) -> Json {
    if (x.empty()) return nullptr;
    std::sort(x.begin(), x.end());
    for (double y : x) {
      auto ate = std::count_if(x.begin(), x.end(), [&](double z) { return z <= y; });
      if (ate * 100 >= static_cast<long>(p) * static_cast<long>(x.size())) return static_cast<int>(std::trunc(y));
    }
    return nullptr;
  };
  Json d = obter(site, "/api/trafego/dia?data=2024-05-17");
  const Json* f1 = faixa(d, 1);
  ASSERT_TRUE(f1);
  EXPECT_EQ((*f1)["veiculos"], 301);
  for (int p : {15, 50, 85, 95}) {
    std::string k = "p" + std::to_string(p);
    EXPECT_EQ((*f1)["velocidade_percentis"][k], definicao(dia, p)) << k;
    EXPECT_EQ(d["todas"]["velocidade_percentis"][k], definicao(dia, p)) << k;
    for (size_t h = 0; h < 24; ++h) {
      EXPECT_EQ((*f1)["velocidade_percentis_por_hora"][k][h], definicao(porHora[h], p)) << k << " " << h;
    }
  }
}

// The reply of "/api/trafego/hoje" keeps its keys (nothing added).
TEST(TrafegoDia, RotaDeHojeInalterada) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  diaComTagarela(site.banco);
  Json d = obter(site, "/api/trafego/hoje?data=2024-05-17");
  std::vector<std::string> chaves, chavesFaixa;
  for (const auto& [k, _] : d.items()) chaves.push_back(k);
  for (const auto& [k, _] : d["total"].items()) chavesFaixa.push_back(k);
  EXPECT_EQ(chaves, v<std::string>({"data", "tempo_amostra", "janelas", "categorias", "bandas_velocidade", "faixas", "total"}));
  EXPECT_EQ(chavesFaixa, v<std::string>({"faixa", "veiculos", "sem_velocidade", "velocidade_media", "velocidade_p85",
                                         "comprimento_medio", "categorias", "velocidades", "por_janela"}));
  EXPECT_EQ(d["total"]["veiculos"], 8);  // as before: every vehicle
  // It does not read the health events: without them it still answers.
  site.banco.sql("RENAME TABLE eventos_sistema TO eventos_fora");
  Json sem = obter(site, "/api/trafego/hoje?data=2024-05-17");
  EXPECT_EQ(sem["total"]["veiculos"], 8);
  site.banco.sql("RENAME TABLE eventos_fora TO eventos_sistema");
}

TEST(TrafegoDia, DataInvalidaEErroDeLeitura) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  for (std::string rota : {"/api/trafego/dia?data=", "/api/trafego/semana?fim="}) {
    for (std::string ruim : {"17/05/2024", "2024-13-01", "2024-05-17x", "abc", "2024-05-1"}) {
      EXPECT_TRUE(respondeuErro(site.get(rota + ruim), 400, "Data inválida: use AAAA-MM-DD")) << rota << ruim;
    }
  }
  site.banco.sql("RENAME TABLE eventos_sistema TO eventos_fora");
  EXPECT_TRUE(respondeuErro(site.get("/api/trafego/dia"), 500, "Erro interno"));
  EXPECT_TRUE(respondeuErro(site.get("/api/trafego/semana"), 500, "Erro interno"));
  EXPECT_NE(site.log().find("[ERRO] Falha ao calcular o tráfego do dia:"), std::string::npos) << site.log();
  site.banco.sql("RENAME TABLE eventos_fora TO eventos_sistema");
}

// Seven days ending on the day asked: per lane and day, with the passages of
// the lane's failing windows counted apart and left out of "todas".
TEST(TrafegoSemana, TotaisPorDiaEFaixa) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  diaComTagarela(site.banco);
  passagem(site.banco, 1, 150, 270, "2024-05-11 00:00:00");  // the week's first second
  passagem(site.banco, 1, 150, 270, "2024-05-10 23:59:59");  // before it
  passagem(site.banco, 6, 150, 270, "2024-05-18 00:00:00");  // after it
  passagem(site.banco, 2, 150, 270, "2024-05-14 13:00:00");
  Json s = obter(site, "/api/trafego/semana?fim=2024-05-17");
  EXPECT_EQ(s["dias"].get<std::vector<std::string>>(),
            v<std::string>({"2024-05-11", "2024-05-12", "2024-05-13", "2024-05-14", "2024-05-15", "2024-05-16", "2024-05-17"}));
  ASSERT_EQ(s["faixas"].size(), 3u);  // 1 configured, 2 and 6 with passages
  const Json* f1 = faixa(s, 1);
  const Json* f6 = faixa(s, 6);
  ASSERT_TRUE(f1 && f6);
  EXPECT_EQ((*f1)["por_dia"].get<std::vector<long long>>(), v<long long>({1, 0, 0, 0, 0, 1, 4}));
  EXPECT_EQ((*f1)["falha_por_dia"][5], "sem passagens");  // the 16th's silence
  EXPECT_EQ((*f1)["em_falha_por_dia"][5], 0);            // its passage came after it
  EXPECT_EQ((*f6)["por_dia"][6], 4);
  EXPECT_EQ((*f6)["falha_por_dia"][6], "tagarela");
  EXPECT_EQ((*f6)["em_falha_por_dia"][6], 3);
  EXPECT_EQ(s["total"].get<std::vector<long long>>(), v<long long>({1, 0, 0, 1, 0, 1, 8}));
  EXPECT_EQ(s["todas"].get<std::vector<long long>>(), v<long long>({1, 0, 0, 1, 0, 1, 5}));
}

// The exports' quality column: "ok", or the lane's failure states in the
// row's window.
TEST(ExportarQualidade, ColunaDeQualidadeNasDuasExportacoes) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  diaComTagarela(site.banco);
  auto r = site.get("/api/passagens/csv?inicio=2024-05-17T10:00&fim=2024-05-17T10:59");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  // id,data_hora_registro,faixa,...,qualidade: the time, the lane and the last field of each line.
  std::vector<std::string> linhas;
  std::istringstream in(r->body);
  std::string linha;
  std::getline(in, linha);
  EXPECT_TRUE(linha.ends_with(",qualidade\r")) << linha;
  while (std::getline(in, linha)) {
    auto campos = [&] {
      std::vector<std::string> c;
      std::stringstream ss(linha.substr(0, linha.size() - 1));
      for (std::string x; std::getline(ss, x, ',');) c.push_back(x);
      return c;
    }();
    ASSERT_GE(campos.size(), 3u);
    linhas.push_back(campos[1].substr(11) + " " + campos[2] + " " + campos.back());
  }
  // In id order (lane 1's passage was stored first).
  EXPECT_EQ(linhas, v<std::string>({"10:07:00 1 ok", "10:01:00 6 tagarela", "10:10:00 6 tagarela", "10:16:00 6 tagarela",
                                    "10:31:00 6 ok"}));

  // The samples CSV: lane 6's record in the 10:15 window is flagged, lane 1's is not.
  auto raiz = std::filesystem::path(site.ctx->config.caminhos.amostras);
  std::filesystem::create_directories(raiz / "2024-05-17");
  std::ofstream(raiz / "2024-05-17/1015-1030.json") << R"({
  "id": 1, "data_amostra": "2024-05-17T10:15:00-03:00", "data_envio_amostra": "2024-05-17T10:30:09-03:00",
  "tempo_amostra": 15,
  "registros": [
    {"id_faixa": 1, "categorias": [1,0,0,0,0,0,0,0,0,0], "velocidades": [0,0,1,0,0,0,0,0,0,0],
     "velocidade_media": 72, "comprimento_medio": 540, "gap_medio": 0, "ocupacao_media": 0},
    {"id_faixa": 6, "categorias": [1,0,0,0,0,0,0,0,0,0], "velocidades": [0,0,0,0,0,0,1,0,0,0],
     "velocidade_media": 240, "comprimento_medio": 120, "gap_medio": 0, "ocupacao_media": 0}
  ]
})";
  std::ofstream(raiz / "2024-05-17/1030-1045.json") << R"({
  "id": 1, "data_amostra": "2024-05-17T10:30:00-03:00", "data_envio_amostra": "2024-05-17T10:45:09-03:00",
  "tempo_amostra": 15,
  "registros": [
    {"id_faixa": 6, "categorias": [1,0,0,0,0,0,0,0,0,0], "velocidades": [0,0,1,0,0,0,0,0,0,0],
     "velocidade_media": 72, "comprimento_medio": 540, "gap_medio": 0, "ocupacao_media": 0}
  ]
})";
  // The classic generator's file of the window 10:15 to 10:30, named and
  // recorded by its end.
  std::ofstream(raiz / "2024-05-17/classica-1030.json") << R"({
  "id_equipamento": 1, "data_hora_amostra": "2024-05-17 10:30:00", "tempo_amostra_minutos": 15,
  "resumo_por_faixa": {
    "6": {"categorias": [1,0,0,0,0,0,0,0,0,0], "velocidades": [0,0,0,0,0,0,1,0,0,0],
          "velocidade_media": 240, "comprimento_medio": 120, "gap_medio": 0, "ocupacao_media": 0}
  }
})";
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES "
                 "('2024-05-17/1015-1030.json', '2024-05-17 10:15:00'), ('2024-05-17/1030-1045.json', '2024-05-17 10:30:00'),"
                 "('2024-05-17/classica-1030.json', '2024-05-17 10:30:00')");
  auto a = site.get("/api/amostras/csv?inicio=2024-05-17T10:00&fim=2024-05-17T10:59");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->status, 200) << a->body;
  std::vector<std::string> janelas;
  std::istringstream ia(a->body);
  std::getline(ia, linha);
  EXPECT_TRUE(linha.ends_with(",situacao,qualidade\r")) << linha;
  while (std::getline(ia, linha)) {
    std::vector<std::string> c;
    std::stringstream ss(linha.substr(0, linha.size() - 1));
    for (std::string x; std::getline(ss, x, ',');) c.push_back(x);
    if (!linha.empty() && linha[linha.size() - 2] == ',') c.push_back("");
    ASSERT_EQ(c.size(), 25u) << linha;
    janelas.push_back(c[0].substr(11, 5) + " " + c[2] + " " + c[24]);
  }
  ASSERT_EQ(janelas.size(), 4u);
  EXPECT_EQ(janelas[0], "10:15 1 ok");
  EXPECT_EQ(janelas[1], "10:15 6 tagarela");
  // At 10:30 (in the database's order): the window sample from 10:30, trusted,
  // and the classic one that ends there, flagged.
  std::vector<std::string> dasDezEMeia{janelas[2], janelas[3]};
  std::sort(dasDezEMeia.begin(), dasDezEMeia.end());
  EXPECT_EQ(dasDezEMeia, v<std::string>({"10:30 6 ok", "10:30 6 tagarela"}));
}
