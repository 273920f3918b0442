// "/api/amostras/busca" through the site's route table in this process: windows of a period, ten per page.
#include "tests/web_site_local.h"

using namespace estacao;

namespace {
// Builds one record as the endpoint serializes it, keys in the order data_hora_janela,
// nome_arquivo, enviado_servidor; expected bodies are compared as whole text, so key order and the
// absence of spaces must match exactly.
std::string registro(const std::string& quando, const std::string& arquivo, int enviado) {
  return "{\"data_hora_janela\":\"" + quando + "\",\"nome_arquivo\":\"" + arquivo +
         "\",\"enviado_servidor\":" + std::to_string(enviado) + "}";
}

// Windows every 15 minutes from 2024-05-17 00:00, `n` of them; odd ones delivered.
void janelas(BancoTeste& b, int n) {
  // One multi-row INSERT: window i is named j<i>, starts 15*i minutes after midnight and has
  // enviado_servidor i % 2; for example, i = 5 gives ('j5', 01:15, 1).
  std::string sql = "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES ";
  for (int i = 0; i < n; ++i) {
    sql += (i ? "," : "") + std::string("(CONCAT('j', ") + std::to_string(i) + "), TIMESTAMP('2024-05-17 00:00:00') + INTERVAL " +
           std::to_string(15 * i) + " MINUTE, " + std::to_string(i % 2) + ")";
  }
  b.sql(sql);
}

// Recomputes the time that janelas gives window i. For example, i = 24 is 360 minutes, which gives
// "2024-05-17 06:00:00". It only matches for i below 96, while 15*i stays within the day.
std::string quando(int i) {
  int minutos = 15 * i;
  char t[32];
  std::snprintf(t, sizeof t, "2024-05-17 %02d:%02d:00", minutos / 60, minutos % 60);
  return t;
}

// Windows newest first from index `de` down to `ate` (inclusive).
std::string lista(int de, int ate) {
  // Counts down from `de` to `ate`, so with de < ate the result is "[]". The delivered flag i % 2
  // repeats the rule janelas uses.
  std::string s = "[";
  for (int i = de; i >= ate; --i) s += (i != de ? "," : "") + registro(quando(i), "j" + std::to_string(i), i % 2);
  return s + "]";
}

// The trailing newline is part of the body the endpoint sends, and respondeuJSON compares the body
// whole.
std::string pagina(const std::string& registros, int numero, bool temMais) {
  return "{\"registros\":" + registros + ",\"pagina_atual\":" + std::to_string(numero) +
         ",\"tem_mais\":" + (temMais ? "true" : "false") + "}\n";
}

// The full day covers every window janelas writes for n up to 96.
const std::string kDia = "inicio=2024-05-17T00:00&fim=2024-05-17T23:59";
}  // namespace

TEST(ApiAmostras, PaginasDeDez) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // 25 windows make pages of ten: page 1 holds indices 24..15, page 2 holds 14..5, page 3 holds
  // 4..0 and is the first with tem_mais false, and page 4 is empty.
  janelas(site.banco, 25);
  struct Caso {
    std::string consulta, esperado;
  } casos[] = {
      {"&pagina=1", pagina(lista(24, 15), 1, true)},
      {"&pagina=2", pagina(lista(14, 5), 2, true)},
      {"&pagina=3", pagina(lista(4, 0), 3, false)},
      {"&pagina=4", pagina("[]", 4, false)},
      {"&pagina=+2", pagina(lista(14, 5), 2, true)},
      // Not a usable page number: page 1.
      {"", pagina(lista(24, 15), 1, true)},
      {"&pagina=", pagina(lista(24, 15), 1, true)},
      {"&pagina=abc", pagina(lista(24, 15), 1, true)},
      {"&pagina=0", pagina(lista(24, 15), 1, true)},
      {"&pagina=-3", pagina(lista(24, 15), 1, true)},
      {"&pagina=2x", pagina(lista(24, 15), 1, true)},
      {"&pagina=99999999999", pagina(lista(24, 15), 1, true)},
      // The first value of a name counts.
      {"&pagina=3&pagina=1", pagina(lista(4, 0), 3, false)},
      {"&pagina=2147483647", pagina("[]", 2147483647, false)},
  };
  // The largest int page, 2147483647, is still taken and answers empty. 99999999999 is beyond int
  // and falls back to page 1 like the other unusable values, while "+2" reads as 2.
  for (const auto& c : casos) {
    EXPECT_TRUE(respondeuJSON(site.get("/api/amostras/busca?" + kDia + c.consulta), c.esperado)) << c.consulta;
  }
  // A form body is not a source of parameters.
  EXPECT_TRUE(respondeuJSON(site.pedir("POST", "/api/amostras/busca?" + kDia, "pagina=2", "application/x-www-form-urlencoded"),
                            pagina(lista(24, 15), 1, true)));

  // 02:30 is index 10, so indices 0..9 remain: exactly ten rows fill page 1, yet tem_mais stays
  // false. A full page alone does not set the flag.
  site.banco.sql("DELETE FROM amostras_geradas WHERE data_hora_janela >= '2024-05-17 02:30:00'");
  EXPECT_TRUE(respondeuJSON(site.get("/api/amostras/busca?" + kDia), pagina(lista(9, 0), 1, false)));
}

TEST(ApiAmostras, LimitesDoPeriodo) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Rows a to f sit one second either side of minute edges, to show which seconds each bound takes
  // in.
  site.banco.sql(
      "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES "
      "('a', '2024-05-17 08:29:59'), ('b', '2024-05-17 08:30:00'), ('c', '2024-05-17 08:30:59'),"
      "('d', '2024-05-17 08:31:00'), ('e', '2024-05-17 09:15:59'), ('f', '2024-05-17 09:16:00')");
  // A bound is a whole minute. An end of 08:30 reaches 08:30:59, and a start of 08:30 takes
  // 08:30:00 but not 08:29:59. In the third case, a start of 08:31 leaves out c, and an end of
  // 09:16 takes in f.
  struct Caso {
    std::string consulta, esperado;
  } casos[] = {
      {"inicio=2024-05-17T08:30&fim=2024-05-17T08:30",
       "[" + registro("2024-05-17 08:30:59", "c", 0) + "," + registro("2024-05-17 08:30:00", "b", 0) + "]"},
      {"inicio=2024-05-17T08:30&fim=2024-05-17T09:15",
       "[" + registro("2024-05-17 09:15:59", "e", 0) + "," + registro("2024-05-17 08:31:00", "d", 0) + "," +
           registro("2024-05-17 08:30:59", "c", 0) + "," + registro("2024-05-17 08:30:00", "b", 0) + "]"},
      // URL-encoded text is decoded.
      {"inicio=2024-05-17T08%3A31&fim=2024-05-17T09%3A16",
       "[" + registro("2024-05-17 09:16:00", "f", 0) + "," + registro("2024-05-17 09:15:59", "e", 0) + "," +
           registro("2024-05-17 08:31:00", "d", 0) + "]"},
      // Unusable bounds reach the database as they are and match nothing.
      {"inicio=ontem&fim=amanha", "[]"},
      {"inicio=2024-05-18T00:00&fim=2024-05-18T23:59", "[]"},
  };
  for (const auto& c : casos) {
    EXPECT_TRUE(respondeuJSON(site.get("/api/amostras/busca?" + c.consulta), pagina(c.esperado, 1, false))) << c.consulta;
  }
}

TEST(ApiAmostras, SemParametrosEHoje) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Windows at the edges of today; the check holds only if the date did not change meanwhile.
  for (int tentativa = 0; tentativa < 5; ++tentativa) {
    site.banco.sql("TRUNCATE TABLE amostras_geradas");
    const std::string hoje = site.banco.valor("SELECT CURDATE()");
    // Only 'cedo' (today's first second) and 'tarde' (its last) fall inside today.
    site.banco.sql(
        "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES "
        "('ontem', TIMESTAMP(CURDATE()) - INTERVAL 1 SECOND, 0), ('cedo', TIMESTAMP(CURDATE()), 1),"
        "('tarde', TIMESTAMP(CURDATE()) + INTERVAL 86399 SECOND, 0), ('amanha', TIMESTAMP(CURDATE()) + INTERVAL 1 DAY, 0)");
    auto r = site.get("/api/amostras/busca");
    if (site.banco.valor("SELECT CURDATE()") != hoje) continue;
    EXPECT_TRUE(respondeuJSON(r, pagina("[" + registro(hoje + " 23:59:59", "tarde", 0) + "," +
                                            registro(hoje + " 00:00:00", "cedo", 1) + "]",
                                        1, false)));
    // Only one bound given: the other is today's.
    EXPECT_TRUE(respondeuJSON(site.get("/api/amostras/busca?inicio=" + hoje + "T12:00"),
                              pagina("[" + registro(hoje + " 23:59:59", "tarde", 0) + "]", 1, false)));
    return;
  }
  // Reached only if all five rounds saw the date change.
  FAIL() << "the date kept changing";
}

TEST(ApiAmostras, LinhaIlegivelFicaDeForaEFalhaDaErroInterno) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql(
      "ALTER TABLE amostras_geradas MODIFY nome_arquivo VARCHAR(64) NULL;"
      "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES "
      "('a<b>', '2024-05-17 08:00:00'), (NULL, '2024-05-17 08:15:00')");
  EXPECT_TRUE(respondeuJSON(site.get("/api/amostras/busca?" + kDia),
                            pagina("[" + registro("2024-05-17 08:00:00", "a\\u003cb\\u003e", 0) + "]", 1, false)));
  // Without the table the query fails. The reply carries only the generic text, and the detail
  // goes to the log alone.
  site.banco.sql("DROP TABLE amostras_geradas");
  EXPECT_TRUE(respondeuErro(site.get("/api/amostras/busca?" + kDia), 500, "Erro interno"));
  EXPECT_TRUE(esperarAte([&] { return site.log().find("[ERRO] Falha na paginação de amostras: ") != std::string::npos; }))
      << site.log();
}

TEST(ApiAmostras, ErroNoMeioDasLinhasEnviaAsLidas) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Five windows j0..j4; newest first, j4 and j3 are read before j2.
  janelas(site.banco, 5);
  // The table behind a view whose window j2 fails as it is read (newest first:
  // j4 and j3 come before it).
  site.banco.sql(std::string(kCriarFalharEm) +
                 ";RENAME TABLE amostras_geradas TO amostras_base;"
                 "CREATE VIEW amostras_geradas AS SELECT id, data_hora_janela, nome_arquivo,"
                 " falhar_em(enviado_servidor + 10 * (nome_arquivo = 'j2'), 10) AS enviado_servidor FROM amostras_base");
  // The rows read before the failing one are sent as an ordinary final page, not an error.
  EXPECT_TRUE(respondeuJSON(site.get("/api/amostras/busca?" + kDia), pagina(lista(4, 3), 1, false)));
}
