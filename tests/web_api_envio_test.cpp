// "/api/envio/saude" through the site's route table in this process: each
// delivery job's row, and whether it is failing (its latest run failed, or
// nothing delivered for more than twice its interval, on the database's clock).
#include "tests/web_site_local.h"

using namespace estacao;

TEST(ApiEnvio, SemRegistros) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // With no rows the reply is an empty list with falhando false, not an error.
  EXPECT_TRUE(respondeuJSON(site.get("/api/envio/saude"), "{\"tarefas\":[],\"falhando\":false}\n"));
}

TEST(ApiEnvio, EstadosDasTarefas) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // eventos succeeded 100 s ago, inside 2 × 120, but its last run failed. amostras has been quiet
  // 700 s against 2 × 300 = 600. A NULL success is never recent.
  struct Caso {
    const char* tarefa;
    int intervalo;
    const char* sucessoHaSegundos;  // NULL for never
    int falhou;
    bool semSucessoRecente, falhando;
  } casos[] = {
      {"status", 60, "30", 0, false, false},     // fine
      {"eventos", 120, "100", 1, false, true},   // latest run failed
      {"amostras", 300, "700", 0, true, true},   // quiet for more than 2 x 5 min
      {"outra", 60, "NULL", 1, true, true},      // never delivered
  };
  for (const auto& c : casos) {
    // Success times are set relative to the database's NOW(), so the outcome does not depend on
    // the test machine's clock.
    std::string sucesso = std::string(c.sucessoHaSegundos) == "NULL"
                              ? "NULL"
                              : "NOW() - INTERVAL " + std::string(c.sucessoHaSegundos) + " SECOND";
    site.banco.sql(std::string("INSERT INTO saude_envio (tarefa, intervalo_segundos, ultimo_sucesso, ultima_falha, erro, "
                               "falhou, pendentes, atualizado_em) VALUES ('") +
                   c.tarefa + "', " + std::to_string(c.intervalo) + ", " + sucesso +
                   ", '2025-03-05 10:00:00', 'API retornou erro 500: <b>x</b>', " + std::to_string(c.falhou) +
                   ", 3, '2025-03-05 10:00:01')");
  }
  std::string esperado = "{\"tarefas\":[";
  bool algum = false;
  for (size_t i = 0; i < std::size(casos); ++i) {
    const auto& c = casos[i];
    // The stored timestamp is read back to build the expected text, because it was fixed by NOW()
    // at insert time.
    std::string sucesso = std::string(c.sucessoHaSegundos) == "NULL"
                              ? "null"
                              : "\"" + site.banco.valor(std::string("SELECT ultimo_sucesso FROM saude_envio WHERE tarefa = '") +
                                                        c.tarefa + "'") + "\"";
    esperado += std::string(i ? "," : "") + "{\"tarefa\":\"" + c.tarefa + "\",\"intervalo_segundos\":" +
                std::to_string(c.intervalo) + ",\"ultimo_sucesso\":" + sucesso +
                ",\"ultima_falha\":\"2025-03-05 10:00:00\",\"erro\":\"API retornou erro 500: \\u003cb\\u003ex\\u003c/b\\u003e\","
                "\"pendentes\":3,\"atualizado_em\":\"2025-03-05 10:00:01\",\"ultima_falhou\":" +
                (c.falhou ? "true" : "false") + ",\"sem_sucesso_recente\":" + (c.semSucessoRecente ? "true" : "false") +
                ",\"falhando\":" + (c.falhando ? "true" : "false") + "}";
    // The overall falhando is true as soon as one row is failing.
    algum = algum || c.falhando;
  }
  esperado += std::string("],\"falhando\":") + (algum ? "true" : "false") + "}\n";
  EXPECT_TRUE(respondeuJSON(site.get("/api/envio/saude"), esperado));

  // Only healthy jobs left: not failing overall.
  site.banco.sql("DELETE FROM saude_envio WHERE tarefa <> 'status'");
  // Only the tail of the body is matched, since the remaining row's timestamps vary.
  auto r = site.get("/api/envio/saude");
  ASSERT_TRUE(r);
  EXPECT_NE(r->body.find("],\"falhando\":false}"), std::string::npos) << r->body;
}

TEST(ApiEnvio, TabelaAusenteNaoMostraNomesInternos) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("DROP TABLE saude_envio");
  // A generic 500 text: the exact match shows that no table name or SQL error reaches the client.
  EXPECT_TRUE(respondeuErro(site.get("/api/envio/saude"), 500, "Erro interno"));
}
