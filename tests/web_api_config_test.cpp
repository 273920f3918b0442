// "/api/config" through the site's route table in this process: the four equipment settings of row 1.
#include "tests/web_site_local.h"

using namespace estacao;

namespace {
// Row 1 of a fresh test database, printed the way GET /api/config prints it and with its keys in
// the reply's order. The reply ends this with a newline.
const std::string kLinha1 = R"({"id_equipamento":1,"tempo_amostra_minutos":15,"alarme_porta_segundos":60,"usa_piezo":0})";

// Reads row 1 straight from the database as one comma-joined line, including
// solicita_desligamento, which the API neither shows nor writes. CONCAT_WS skips NULL columns, so
// the line has five fields only while none of them is null.
std::string linha1(BancoTeste& b) {
  return b.valor(
      "SELECT CONCAT_WS(',', id_equipamento, tempo_amostra_minutos, alarme_porta_segundos, usa_piezo, "
      "solicita_desligamento) FROM configuracoes_sistema WHERE id = 1");
}
}  // namespace

// Each POST is followed by a GET, so every case checks what was stored and not just the
// acknowledgement. The cases run in order on the same row, and the database check at the end
// relies on the last case being the 32-bit extremes.
TEST(ApiConfig, LeGravaERelê) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  EXPECT_TRUE(respondeuJSON(site.get("/api/config"), kLinha1 + "\n"));

  struct Caso {
    std::string corpo, lido;
  } casos[] = {
      {R"({"id_equipamento":42,"tempo_amostra_minutos":5,"alarme_porta_segundos":90,"usa_piezo":1})",
       R"({"id_equipamento":42,"tempo_amostra_minutos":5,"alarme_porta_segundos":90,"usa_piezo":1})"},
      // Every POST writes all four: what is left out or null becomes 0; unknown keys are ignored.
      {R"({"id_equipamento":7,"tempo_amostra_minutos":10})",
       R"({"id_equipamento":7,"tempo_amostra_minutos":10,"alarme_porta_segundos":0,"usa_piezo":0})"},
      {R"({"id_equipamento":8,"usa_piezo":null,"extra":"x","tempo_amostra_minutos":15})",
       R"({"id_equipamento":8,"tempo_amostra_minutos":15,"alarme_porta_segundos":0,"usa_piezo":0})"},
      // Only the first JSON value counts.
      {R"({"id_equipamento":9,"tempo_amostra_minutos":3,"alarme_porta_segundos":-1} {"id_equipamento":10})",
       R"({"id_equipamento":9,"tempo_amostra_minutos":3,"alarme_porta_segundos":-1,"usa_piezo":0})"},
      {R"({"id_equipamento":-2147483648,"tempo_amostra_minutos":2147483647,"alarme_porta_segundos":0,"usa_piezo":0})",
       R"({"id_equipamento":-2147483648,"tempo_amostra_minutos":2147483647,"alarme_porta_segundos":0,"usa_piezo":0})"},
  };
  for (const auto& c : casos) {
    EXPECT_TRUE(respondeuJSON(site.post("/api/config", c.corpo), R"({"status":"atualizado"})")) << c.corpo;
    EXPECT_TRUE(respondeuJSON(site.get("/api/config"), c.lido + "\n")) << c.corpo;
  }
  // The shutdown flag is not among the columns written.
  EXPECT_EQ(linha1(site.banco), "-2147483648,2147483647,0,0,0");
}

TEST(ApiConfig, CorpoInvalidoNaoMudaNada) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Taken before the loop so the final comparison proves that no refused body changed any of the
  // five columns.
  const std::string antes = linha1(site.banco);
  // The refused bodies are non-JSON, a truncated object and non-object top-level values. They also
  // include a wrong type (boolean, string, array) and numbers that are not 32-bit integers: 1.5,
  // 2.0, and one past each end of the range.
  for (std::string corpo : {
           "", "não é json", "{", "[]", "42", R"({"usa_piezo":true})", R"({"usa_piezo":"1"})",
           R"({"id_equipamento":1.5})", R"({"id_equipamento":2.0})", R"({"id_equipamento":2147483648})",
           R"({"tempo_amostra_minutos":-2147483649})", R"({"alarme_porta_segundos":[60]})",
       }) {
    EXPECT_TRUE(respondeuErro(site.post("/api/config", corpo), 400, "Payload inválido")) << corpo;
  }
  EXPECT_EQ(linha1(site.banco), antes);
}

// A window of no length would stop the samplers: the one value the API refuses
// (with the reason); the page checks the rest before sending.
TEST(ApiConfig, JanelaDeZeroOuMenosRecusada) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  const std::string antes = linha1(site.banco);
  // A missing or null window becomes 0, as in the POST cases above, and then gets the same window
  // message as 0 and negatives.
  for (std::string corpo : {
           R"({"id_equipamento":5,"tempo_amostra_minutos":0,"alarme_porta_segundos":60,"usa_piezo":0})",
           R"({"id_equipamento":5,"tempo_amostra_minutos":-5,"alarme_porta_segundos":60,"usa_piezo":0})",
           R"({"id_equipamento":5,"tempo_amostra_minutos":-2147483648})",
           R"({"id_equipamento":5,"tempo_amostra_minutos":null})",
           R"({"id_equipamento":5})",
       }) {
    EXPECT_TRUE(respondeuErro(site.post("/api/config", corpo), 400,
                              "Payload inválido: a janela de amostragem precisa ter pelo menos 1 minuto"))
        << corpo;
  }
  EXPECT_EQ(linha1(site.banco), antes);
  // Values the page warns about are still the API's to store.
  EXPECT_TRUE(respondeuJSON(
      site.post("/api/config", R"({"id_equipamento":5,"tempo_amostra_minutos":7,"alarme_porta_segundos":60})"),
      R"({"status":"atualizado"})"));
  // alarme is 60 as sent, usa_piezo was omitted and so is 0, and the shutdown flag is untouched at
  // 0.
  EXPECT_EQ(linha1(site.banco), "5,7,60,0,0");
}

TEST(ApiConfig, SemALinha1) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Removing every row, row 1 included, gives the banco_vazio reply instead of an error.
  site.banco.sql("DELETE FROM configuracoes_sistema");
  EXPECT_TRUE(respondeuJSON(site.get("/api/config"), R"({"banco_vazio":true})"));
  EXPECT_TRUE(respondeuJSON(site.post("/api/config", R"({"id_equipamento":3,"tempo_amostra_minutos":15})"),
                            R"({"status":"atualizado"})"));
  // The POST still answers atualizado, yet the table stays empty: writing never creates row 1.
  EXPECT_EQ(site.banco.contar("SELECT * FROM configuracoes_sistema"), 0);
  // Another row is not row 1.
  site.banco.sql("INSERT INTO configuracoes_sistema (id, id_equipamento) VALUES (2, 5)");
  EXPECT_TRUE(respondeuJSON(site.get("/api/config"), R"({"banco_vazio":true})"));
}

TEST(ApiConfig, FalhasDoBanco) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // A NULL in one of the four read columns makes the read fail with 500, rather than printing a
  // null or a default.
  site.banco.sql("UPDATE configuracoes_sistema SET alarme_porta_segundos = NULL WHERE id = 1");
  EXPECT_TRUE(respondeuErro(site.get("/api/config"), 500, "Erro ao consultar configurações gerais"));
  // With the table gone, both directions fail with 500, each with its own fixed message, and the
  // exact match shows no SQL text reaches the reply.
  site.banco.sql("DROP TABLE configuracoes_sistema");
  EXPECT_TRUE(respondeuErro(site.get("/api/config"), 500, "Erro ao consultar configurações gerais"));
  EXPECT_TRUE(respondeuErro(site.post("/api/config", R"({"id_equipamento":3,"tempo_amostra_minutos":15})"), 500,
                            "Erro ao atualizar configurações gerais"));
}

TEST(ApiConfig, OutrosMetodos) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Only GET and POST are served. Any other method gets 405 and the fixed text, whatever body it
  // carries.
  for (const char* m : {"PUT", "DELETE"}) {
    EXPECT_TRUE(respondeuErro(site.pedir(m, "/api/config", R"({"id_equipamento":3})"), 405, "Método não suportado")) << m;
  }
  // A HEAD reply has no body, so only its status is checked, not through respondeuErro.
  auto head = site.pedir("HEAD", "/api/config");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  // Row 1 still holds its fresh values, so none of the refused methods wrote.
  EXPECT_EQ(linha1(site.banco), "1,15,60,0,0");
  // A refused method is still a request the log shows, as every other.
  for (const char* m : {"PUT", "DELETE", "HEAD"}) {
    // Each request's log line has the method in brackets, then the path and a dash, and that
    // prefix is what is searched for.
    EXPECT_NE(site.log().find(std::string("[") + m + "] /api/config — "), std::string::npos) << m << "\n" << site.log();
  }
}
