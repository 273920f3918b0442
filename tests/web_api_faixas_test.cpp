// "/api/faixas/listar" and "/api/faixas/gravar" through the site's route table in this process.
#include "tests/web_site_local.h"

using namespace estacao;

namespace {
// Builds one lane as a JSON object with its five fields as integers. The tests use it both for
// request bodies and for the expected listing text, so the key order here has to be the order the
// listing route writes.
std::string faixa(int n, int ativa, int dist, int virt, int sentido) {
  return "{\"numero_faixa\":" + std::to_string(n) + ",\"esta_ativa\":" + std::to_string(ativa) +
         ",\"distancia_laco_cm\":" + std::to_string(dist) + ",\"faixa_virtual\":" + std::to_string(virt) +
         ",\"sentido_fluxo\":" + std::to_string(sentido) + "}";
}
// Reads the whole table as one text, with each row as "lane,active,distance,virtual,direction",
// rows in lane order and joined by ';'. For example, lanes 5 and 8 give
// "5,1,300,0,0;8,2,1500,7,-9". COALESCE turns the NULL that GROUP_CONCAT gives on an empty table
// into "", which is what the refusal tests compare against.
std::string tabela(BancoTeste& b) {
  return b.valor(
      "SELECT COALESCE(GROUP_CONCAT(CONCAT_WS(',', numero_faixa, esta_ativa, distancia_laco_cm, faixa_virtual, "
      "sentido_fluxo) ORDER BY numero_faixa SEPARATOR ';'), '') FROM faixas_configuracao");
}
}  // namespace

// The listing starts empty and comes back sorted by lane number whatever the insert order. A row
// with a NULL in any field is dropped from it.
TEST(ApiFaixas, ListaEmOrdemDeNumero) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  EXPECT_TRUE(respondeuJSON(site.get("/api/faixas/listar"), "[]\n"));
  // Lanes are inserted as 3, 1, 2 so that the sort is visible, and lane 4 carries a NULL in
  // esta_ativa.
  site.banco.sql(
      "INSERT INTO faixas_configuracao VALUES (3, 1, 450, 0, 2), (1, 0, 400, 1, 1), (2, 1, 380, 0, 0);"
      // A row with a NULL is left out of the list.
      "INSERT INTO faixas_configuracao VALUES (4, NULL, 400, 0, 0)");
  // The expected order is 1, 2, 3, and lane 4 is missing. Each entry is built with the same helper
  // as the bodies.
  const std::string lista = "[" + faixa(1, 0, 400, 1, 1) + "," + faixa(2, 1, 380, 0, 0) + "," + faixa(3, 1, 450, 0, 2) + "]\n";
  EXPECT_TRUE(respondeuJSON(site.get("/api/faixas/listar"), lista));
  // Any method lists, and the body is ignored.
  EXPECT_TRUE(respondeuJSON(site.post("/api/faixas/listar", faixa(9, 1, 1, 1, 1)), lista));
  // All four rows are still in the table: listing leaves out the NULL row without deleting it, and
  // the POST body with lane 9 was not stored.
  EXPECT_EQ(site.banco.contar("SELECT * FROM faixas_configuracao"), 4);
}

// The cases run in order against one database, so each expected table includes the rows left by
// the cases before it. The first write to a lane inserts it, and every later write to that lane
// updates it.
TEST(ApiFaixas, InsereDepoisAtualiza) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  struct Caso {
    std::string corpo, resposta, tabela;
  } casos[] = {
      {faixa(5, 1, 400, 0, 1), R"({"status":"inserido"})", "5,1,400,0,1"},
      {faixa(5, 0, 520, 1, 2), R"({"status":"atualizado"})", "5,0,520,1,2"},
      // Left out or null: 0; unknown keys ignored; only the first JSON value read.
      {R"({"numero_faixa":5,"esta_ativa":1,"distancia_laco_cm":300,"sentido_fluxo":null,"cor":"azul"} lixo)",
       R"({"status":"atualizado"})", "5,1,300,0,0"},
      // An update that changes nothing still reports "atualizado".
      {R"({"numero_faixa":5,"esta_ativa":1,"distancia_laco_cm":300})", R"({"status":"atualizado"})", "5,1,300,0,0"},
      // The other fields are stored as sent.
      {faixa(8, 2, 1500, 7, -9), R"({"status":"inserido"})", "5,1,300,0,0;8,2,1500,7,-9"},
      {faixa(1, 1, 50, 0, -2147483648), R"({"status":"inserido"})", "1,1,50,0,-2147483648;5,1,300,0,0;8,2,1500,7,-9"},
  };
  // After each request, both the answer and the whole table are checked, so that an insert
  // reported as an update (or the other way round) shows up.
  for (const auto& c : casos) {
    EXPECT_TRUE(respondeuJSON(site.post("/api/faixas/gravar", c.corpo), c.resposta)) << c.corpo;
    EXPECT_EQ(tabela(site.banco), c.tabela) << c.corpo;
  }
  // The final listing repeats what is stored, including the lowest 32-bit value in sentido_fluxo,
  // sent back unchanged.
  EXPECT_TRUE(respondeuJSON(site.get("/api/faixas/listar"),
                            "[" + faixa(1, 1, 50, 0, -2147483648) + "," + faixa(5, 1, 300, 0, 0) + "," +
                                faixa(8, 2, 1500, 7, -9) + "]\n"));
}

// Writes must have a lane from 1 to 8 and a distance from 50 to 1500 cm. The other fields are not
// range-checked here.
TEST(ApiFaixas, RecusaOQueAPaginaRecusa) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Lane is checked before distance: "{}" leaves every field at 0, which breaks both rules, yet
  // the answer is the lane message.
  const std::string faixaInvalida = "Número de faixa inválido: use de 1 a 8.";
  const std::string distanciaInvalida = "Distância entre os laços inválida: use de 50 a 1500 cm.";
  struct Caso {
    std::string corpo, mensagem;
  } casos[] = {
      {"{}", faixaInvalida},  // every field left out: lane 0
      {faixa(0, 1, 400, 0, 0), faixaInvalida},
      {faixa(-5, 1, 400, 0, 0), faixaInvalida},
      {faixa(9, 1, 400, 0, 0), faixaInvalida},
      {faixa(99999, 1, 400, 0, 0), faixaInvalida},
      {faixa(3, 1, -100, 0, 0), distanciaInvalida},
      {faixa(3, 1, 0, 0, 0), distanciaInvalida},
      {faixa(3, 1, 49, 0, 0), distanciaInvalida},
      {faixa(3, 1, 1501, 0, 0), distanciaInvalida},
      {R"({"numero_faixa":3,"esta_ativa":1})", distanciaInvalida},
  };
  // Each refusal is a 400 carrying the same wording the page shows for that rule.
  for (const auto& c : casos) {
    EXPECT_TRUE(respondeuErro(site.post("/api/faixas/gravar", c.corpo), 400, c.mensagem)) << c.corpo;
  }
  // All of the cases were refused, so the table must still be empty.
  EXPECT_EQ(tabela(site.banco), "") << "nothing refused was stored";
}

// A body must be a single JSON object whose fields are integers that fit in 32 bits. Strings,
// booleans, fractions, 400.0, objects, 2147483648 (one above the int maximum) and -2147483649 (one
// below the minimum) are all refused as a bad payload.
TEST(ApiFaixas, CorpoInvalidoOuMetodoErradoNaoGrava) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  for (std::string corpo : {
           "", "faixa", "{\"numero_faixa\":", "[]", "5",
           R"({"numero_faixa":6,"distancia_laco_cm":"400"})", R"({"numero_faixa":6,"esta_ativa":true})",
           R"({"numero_faixa":6.5})", R"({"numero_faixa":6,"distancia_laco_cm":400.0})",
           R"({"numero_faixa":2147483648})", R"({"numero_faixa":6,"sentido_fluxo":-2147483649})",
           R"({"numero_faixa":6,"faixa_virtual":{}})",
       }) {
    EXPECT_TRUE(respondeuErro(site.post("/api/faixas/gravar", corpo), 400, "Payload inválido")) << corpo;
  }
  // Only POST writes. Any other method gets 405, even with a valid body.
  for (const char* m : {"GET", "PUT", "DELETE"}) {
    EXPECT_TRUE(respondeuErro(site.pedir(m, "/api/faixas/gravar", faixa(6, 1, 1, 1, 1)), 405, "Método não suportado")) << m;
  }
  // Neither the bad bodies nor the wrong methods stored anything.
  EXPECT_EQ(tabela(site.banco), "");
}

// The CHECK constraint makes distances of 1000 or more fail inside the database, although they
// pass the route's own 50–1500 check. That is how the database error paths are reached.
TEST(ApiFaixas, FalhasDoBanco) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("INSERT INTO faixas_configuracao VALUES (1, 1, 400, 0, 0);"
                 "ALTER TABLE faixas_configuracao ADD CONSTRAINT distancia_real CHECK (distancia_laco_cm < 1000)");
  // Lane 2 is not in the table, so the route tries an insert, and the failure is reported with the
  // insert message.
  EXPECT_TRUE(respondeuErro(site.post("/api/faixas/gravar", faixa(2, 1, 1200, 0, 0)), 500, "Erro ao cadastrar faixa"));
  // Lane 1 exists, so the same failure comes back with the update message.
  EXPECT_TRUE(respondeuErro(site.post("/api/faixas/gravar", faixa(1, 1, 1200, 0, 0)), 500, "Erro ao atualizar faixa"));
  // Both failed writes left the one existing row untouched.
  EXPECT_EQ(tabela(site.banco), "1,1,400,0,0");
  site.banco.sql("DROP TABLE faixas_configuracao");
  // With the table gone, the listing reports a 500 instead of an empty list.
  EXPECT_TRUE(respondeuErro(site.get("/api/faixas/listar"), 500, "Erro ao listar faixas_configuracao"));
  // A failed lookup takes the update path.
  EXPECT_TRUE(respondeuErro(site.post("/api/faixas/gravar", faixa(1, 1, 400, 0, 0)), 500, "Erro ao atualizar faixa"));
}

// A failure while rows are still being read does not turn the listing into an error: the rows read
// so far are still sent.
TEST(ApiFaixas, ErroNoMeioDasLinhasEnviaAsLidas) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // The table behind a view whose third lane fails as it is read.
  site.banco.sql(std::string(kCriarFalharEm) +
                 ";INSERT INTO faixas_configuracao VALUES (1, 1, 400, 0, 1), (2, 0, 380, 1, 2), (3, 1, 450, 0, 1);"
                 "RENAME TABLE faixas_configuracao TO faixas_base;"
                 "CREATE VIEW faixas_configuracao AS SELECT numero_faixa, falhar_em(esta_ativa + 10 * (numero_faixa = 3), 11)"
                 " AS esta_ativa, distancia_laco_cm, faixa_virtual, sentido_fluxo FROM faixas_base");
  // Only lane 3's esta_ativa becomes 11 (1 + 10), the value given to falhar_em as its second
  // argument. So the answer holds just lanes 1 and 2, as a normal listing.
  EXPECT_TRUE(respondeuJSON(site.get("/api/faixas/listar"), "[" + faixa(1, 1, 400, 0, 1) + "," + faixa(2, 0, 380, 1, 2) + "]\n"));
}
