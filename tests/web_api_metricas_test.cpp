// "/api/metrics/device", "/api/metrics/amostra" and "/api/metrics/passagem"
// through the site's route table in this process.
#include <regex>

#include "tests/web_site_local.h"

using namespace estacao;

namespace {
// Expected reply when there is no readable window. The route gives it for an empty table, for a
// row it cannot read, and for a missing table. Like every JSON reply checked here, it ends in a
// newline.
const std::string kSemAmostra = R"({"data_hora_janela":"Sem registros","nome_arquivo":"-","enviado_servidor":0})" "\n";

// Builds one lane object in the route's field order. esta_ativa is kept as the stored integer
// (FaixaAtrasada passes 2 through), while atrasada is a JSON boolean.
std::string status(int faixa, const std::string& hora, bool atrasada, int ativa) {
  return "{\"numero_faixa\":" + std::to_string(faixa) + ",\"data_hora_registro\":\"" + hora +
         "\",\"atrasada\":" + (atrasada ? "true" : "false") + ",\"esta_ativa\":" + std::to_string(ativa) + "}";
}

// Expected reply when no lane has a passage: lanes 1 to 8 in order, each with "Sem passagens",
// late exactly when its flag is 1. For example, {1,1,0,1,1,1,1,1} makes lane 3 come out as
// atrasada false, esta_ativa 0. ativas needs at least eight entries.
std::string semPassagens(const std::vector<int>& ativas) {
  std::string s = "[";
  for (int f = 1; f <= 8; ++f) s += (f > 1 ? "," : "") + status(f, "Sem passagens", ativas[f - 1] == 1, ativas[f - 1]);
  return s + "]\n";
}

// quando is pasted into the SQL unquoted, so callers pass an expression such as NOW() or
// TIMESTAMP('...') - INTERVAL 1 HOUR. The timing columns are fixed at 100 because these tests only
// check lane and time.
void passagem(BancoTeste& b, int faixa, const std::string& quando) {
  b.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES (" +
        std::to_string(faixa) + ", 100, 100, " + quando + ")");
}
}  // namespace

// Both GET and POST are answered, and the body is ignored. Each of cpu, ram and disk must parse as
// a number between 0 and 100.
TEST(ApiMetricas, CargaDoDispositivo) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  for (const char* metodo : {"GET", "POST"}) {
    auto r = site.pedir(metodo, "/api/metrics/device", "ignorado");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), kTipoJSON);
    std::smatch m;
    // The pattern is anchored on the whole body, trailing newline included, so the key order and
    // the absence of extra fields are part of the check. The character class lets exponent forms
    // such as 1e-05 match before the range test.
    const std::regex forma(R"(^\{"cpu":([-0-9.e+]+),"ram":([-0-9.e+]+),"disk":([-0-9.e+]+)\}\n$)");
    ASSERT_TRUE(std::regex_match(r->body, m, forma)) << r->body;
    for (int i = 1; i <= 3; ++i) {
      double v = std::stod(m[i].str());
      EXPECT_GE(v, 0) << r->body;
      EXPECT_LE(v, 100) << r->body;
    }
    // This machine has memory in use and a root file system with data on it.
    EXPECT_GT(std::stod(m[2].str()), 0) << r->body;
    EXPECT_GT(std::stod(m[3].str()), 0) << r->body;
  }
}

TEST(ApiMetricas, JanelaMaisNova) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // A freshly prepared database has no windows, so the default object is expected.
  EXPECT_TRUE(respondeuJSON(site.get("/api/metrics/amostra"), kSemAmostra));
  // Newest by window time, not by insertion order; text gets the site's escapes.
  site.banco.sql(
      "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES "
      "('20240517_0800_0815.json', '2024-05-17 08:00:00', 1),"
      "('vazio', '2024-05-17 08:30:00', 1),"
      "('20240517_0815_0830.json', '2024-05-17 08:15:00', 0)");
  // The 08:30 row is returned although it was inserted second and the 08:15 row last. An empty
  // POST body gets the same answer as GET.
  EXPECT_TRUE(respondeuJSON(site.post("/api/metrics/amostra", ""),
                            R"({"data_hora_janela":"2024-05-17 08:30:00","nome_arquivo":"vazio","enviado_servidor":1})" "\n"));
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('a<b>&c', '2024-05-17 08:45:00')");
  EXPECT_TRUE(respondeuJSON(site.get("/api/metrics/amostra"),
                            R"({"data_hora_janela":"2024-05-17 08:45:00","nome_arquivo":"a\u003cb\u003e\u0026c","enviado_servidor":0})" "\n"));
  // None of the successful reads above may have written an error line.
  EXPECT_EQ(site.log().find("[ERRO]"), std::string::npos) << site.log();
}

TEST(ApiMetricas, JanelaIlegivelDaOsValoresPadraoEUmaLinhaDeLog) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // The column is made nullable so a NULL name can be stored. The row is the newest, so it is the
  // one the route tries to read.
  site.banco.sql("ALTER TABLE amostras_geradas MODIFY nome_arquivo VARCHAR(64) NULL;"
                 "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES (NULL, '2024-05-17 08:45:00')");
  EXPECT_TRUE(respondeuJSON(site.get("/api/metrics/amostra"), kSemAmostra));
  // esperarAte retries the check instead of reading the log once.
  EXPECT_TRUE(esperarAte([&] { return site.log().find("[ERRO] Falha ao ler amostras_geradas: ") != std::string::npos; }));
  site.banco.sql("DROP TABLE amostras_geradas");
  EXPECT_TRUE(respondeuJSON(site.get("/api/metrics/amostra"), kSemAmostra));
  // The second search starts past the first match, so two separate error lines are required: one
  // for the NULL row and one for the dropped table.
  EXPECT_TRUE(esperarAte([&] {
    auto log = site.log();
    auto primeira = log.find("[ERRO] Falha ao ler amostras_geradas: ");
    return primeira != std::string::npos && log.find("[ERRO] Falha ao ler amostras_geradas: ", primeira + 1) != std::string::npos;
  })) << site.log();
}

TEST(ApiMetricas, FaixasSemPassagens) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // With no faixas_configuracao rows, every lane counts as active, so all eight are late with "Sem
  // passagens".
  EXPECT_TRUE(respondeuJSON(site.get("/api/metrics/passagem"), semPassagens({1, 1, 1, 1, 1, 1, 1, 1})));
  // Lanes 1 and 2 active, 3 off, 4 to 8 without a row; lane 9 and lane 0 are not looked at.
  site.banco.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (1, 1), (2, 1), (3, 0), (9, 0), (0, 0)");
  // Passages on lanes 9 and 0 must not show up: the reply still covers only lanes 1 to 8, all
  // without passages.
  passagem(site.banco, 9, "NOW()");
  passagem(site.banco, 0, "NOW()");
  // A POST with "{}" is answered like GET. Lane 3, switched off, is the only one not late.
  EXPECT_TRUE(respondeuJSON(site.post("/api/metrics/passagem", "{}"), semPassagens({1, 1, 0, 1, 1, 1, 1, 1})));
}

TEST(ApiMetricas, FaixaAtrasadaAPartirDe301Segundos) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Lane 5 is off, lane 6 carries the unusual flag 2, and lane 8 is active with no passage. Lanes
  // 1 to 4 and 7 have no row and so count as active.
  site.banco.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (5, 0), (6, 2), (8, 1)");
  // The passages are placed relative to the database's clock; the check holds
  // only when that clock showed the same second before and after the request.
  for (int tentativa = 0; tentativa < 30; ++tentativa) {
    // Each attempt starts from an empty table, so the passages of an earlier attempt, placed
    // against an older clock, cannot be the newest.
    site.banco.sql("TRUNCATE TABLE leituras_trafego");
    // Every offset below is taken from this one frozen instant rather than from NOW() at each
    // insert, so the ages are exact to the second.
    const std::string agora = site.banco.valor("SELECT NOW()");
    const std::string t = "TIMESTAMP('" + agora + "')";
    const std::vector<std::pair<int, std::string>> passagens = {
        {1, t + " - INTERVAL 1000 SECOND"}, {1, t + " - INTERVAL 300 SECOND"},  // newest is 5:00 old
        {2, t + " - INTERVAL 301 SECOND"},                                      // 5:01
        {3, t + " + INTERVAL 1 SECOND"},                                        // in the future
        {4, t + " - INTERVAL 1 DAY"},                                           // yesterday, same clock time
        {5, t + " - INTERVAL 1 HOUR"},                                          // off
        {6, t + " - INTERVAL 1 HOUR"},                                          // esta_ativa 2
        {7, t},
        {9, t + " - INTERVAL 1 HOUR"},
    };
    for (const auto& [faixa, quando] : passagens) passagem(site.banco, faixa, quando);
    // The expected time is formatted by the database as HH:MM:SS, matching the route's output.
    // That is why lane 4's passage from a day ago shows the same text as lane 7's.
    auto hora = [&](const std::string& deslocamento) {
      return site.banco.valor("SELECT DATE_FORMAT(" + t + deslocamento + ", '%H:%i:%s')");
    };
    auto r = site.get("/api/metrics/passagem");
    // If the second changed during the request, the route saw every age one second larger: lane
    // 1's 300 s would become 301 s and count as late. The attempt is therefore discarded and
    // repeated.
    if (site.banco.valor("SELECT NOW()") != agora) continue;
    // Lane 1's newest passage is 300 s old, so it is not late (the 1000 s one is ignored). Lane 2
    // at 301 s, lane 3 in the future and lane 4 a day old are late. Lanes 5 and 6 are not active
    // and never late. Lane 7, aged 0, is on time. Lane 8 has no passage and is late.
    const std::string esperado = "[" + status(1, hora(" - INTERVAL 300 SECOND"), false, 1) + "," +
                                 status(2, hora(" - INTERVAL 301 SECOND"), true, 1) + "," +
                                 status(3, hora(" + INTERVAL 1 SECOND"), true, 1) + "," +
                                 status(4, hora(""), true, 1) + "," +
                                 status(5, hora(" - INTERVAL 1 HOUR"), false, 0) + "," +
                                 status(6, hora(" - INTERVAL 1 HOUR"), false, 2) + "," +
                                 status(7, hora(""), false, 1) + "," +
                                 status(8, "Sem passagens", true, 1) + "]\n";
    EXPECT_TRUE(respondeuJSON(r, esperado));
    return;
  }
  // This is reached only after 30 attempts in which the clock moved each time.
  FAIL() << "the database clock never held one second across a request";
}

TEST(ApiMetricas, TabelasIlegiveisDaoValoresPadraoELog) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Lane 1 is switched off and has a passage; lane 2's flag is NULL.
  site.banco.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (1, 0), (2, NULL)");
  passagem(site.banco, 1, "NOW() - INTERVAL 1 HOUR");
  // A row with a NULL flag is skipped, so lane 2 counts as configured-less (active).
  auto r = site.get("/api/metrics/passagem");
  ASSERT_TRUE(r);
  // Lane 1 shows a real time rather than "Sem passagens", and being off it is not late.
  EXPECT_NE(r->body.find(R"("numero_faixa":1,"data_hora_registro":")"), std::string::npos);
  EXPECT_NE(r->body.find(R"(,"atrasada":false,"esta_ativa":0},{"numero_faixa":2,"data_hora_registro":"Sem passagens","atrasada":true,"esta_ativa":1})"),
            std::string::npos) << r->body;

  // Without the configuration table every lane counts as active, so lane 1's hour-old passage now
  // makes it late. An error line is logged.
  site.banco.sql("DROP TABLE faixas_configuracao");
  r = site.get("/api/metrics/passagem");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find(R"({"numero_faixa":1,)"), std::string::npos);
  EXPECT_NE(r->body.find(R"(,"atrasada":true,"esta_ativa":1},{"numero_faixa":2,)"), std::string::npos) << r->body;
  EXPECT_TRUE(esperarAte([&] { return site.log().find("[ERRO] Falha ao ler tabela faixas_configuracao: ") != std::string::npos; }));

  // With the readings table gone as well, the reply equals the all-active no-passage default, and
  // a second kind of error line is logged.
  site.banco.sql("DROP TABLE leituras_trafego");
  EXPECT_TRUE(respondeuJSON(site.get("/api/metrics/passagem"), semPassagens({1, 1, 1, 1, 1, 1, 1, 1})));
  EXPECT_TRUE(esperarAte([&] { return site.log().find("[ERRO] Falha ao ler leituras_trafego: ") != std::string::npos; }));
}
