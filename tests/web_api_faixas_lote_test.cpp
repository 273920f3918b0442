// The lanes page's set-up aids through the site's route table in this process,
// on a real database: every lane of the board listed (configured or not), all
// lanes saved at once (all or nothing, the bad lane named), a lane's recent
// passages and the loop distance from a test vehicle's passages.
#include <nlohmann/json.hpp>

#include "tests/web_site_local.h"

using namespace estacao;

namespace {
// Builds one lane as a save body. Virtual and direction default to 0, so most cases give only the
// number, the active flag and the distance.
std::string faixa(int n, int ativa, int dist, int virt = 0, int sentido = 0) {
  return "{\"numero_faixa\":" + std::to_string(n) + ",\"esta_ativa\":" + std::to_string(ativa) +
         ",\"distancia_laco_cm\":" + std::to_string(dist) + ",\"faixa_virtual\":" + std::to_string(virt) +
         ",\"sentido_fluxo\":" + std::to_string(sentido) + "}";
}
// Wraps the lanes in {"faixas":[...]}, the batch save's body. An empty vector gives an empty list.
std::string lote(const std::vector<std::string>& faixas) {
  std::string s = "{\"faixas\":[";
  for (size_t i = 0; i < faixas.size(); ++i) s += (i ? "," : "") + faixas[i];
  return s + "]}";
}
// Returns the whole table as "n,active,distance,virtual,direction" rows joined by ';' in lane
// order. COALESCE turns the NULL of an empty table into an empty string.
std::string tabela(BancoTeste& b) {
  return b.valor(
      "SELECT COALESCE(GROUP_CONCAT(CONCAT_WS(',', numero_faixa, esta_ativa, distancia_laco_cm, faixa_virtual, "
      "sentido_fluxo) ORDER BY numero_faixa SEPARATOR ';'), '') FROM faixas_configuracao");
}
// Parses without exceptions: a failed request or a non-JSON body records a test failure and yields
// a discarded value instead of throwing.
nlohmann::json json(const httplib::Result& r) {
  EXPECT_TRUE(r && r->status == 200) << (r ? r->status : -1) << " " << (r ? r->body : "");
  auto j = nlohmann::json::parse(r ? r->body : "", nullptr, false);
  EXPECT_FALSE(j.is_discarded());
  return j;
}
}  // namespace

TEST(ApiFaixasLote, ListaTodasAsFaixasDaPlacaComAsNaoCadastradasMarcadas) {
  // FAIXAS_PLACA sets the board's lane count, so lanes 1 to 4 are listed whether or not they have
  // rows.
  SiteLocal site(Ambiente{{"FAIXAS_PLACA", "4"}});
  ASSERT_TRUE(site.pronto());
  // Lane 2 is inactive with its own distance and flags, lane 3 has a stored distance of 0, and
  // lane 9 lies beyond the board.
  site.banco.sql("INSERT INTO faixas_configuracao VALUES (2, 0, 380, 1, 2), (3, 1, 0, 0, 1), (9, 1, 500, 0, 0)");
  auto j = json(site.get("/api/faixas/placa"));
  EXPECT_EQ(j["faixas_placa"], 4);
  EXPECT_EQ(j["distancia_padrao_cm"], 400);
  ASSERT_EQ(j["faixas"].size(), 4u);
  struct Esperado {
    int numero;
    bool cadastrada;
    int ativa, distancia, emUso, virt, sentido;
  } esperado[] = {
      {1, false, 1, 400, 400, 0, 0},  // not configured: active, measured with the default
      {2, true, 0, 380, 380, 1, 2},
      {3, true, 1, 0, 400, 0, 1},     // a stored 0 is measured with the default too
      {4, false, 1, 400, 400, 0, 0},
  };
  for (size_t i = 0; i < 4; ++i) {
    const auto& f = j["faixas"][i];
    const auto& e = esperado[i];
    EXPECT_EQ(f["numero_faixa"], e.numero);
    EXPECT_EQ(f["cadastrada"], e.cadastrada) << e.numero;
    EXPECT_EQ(f["esta_ativa"], e.ativa) << e.numero;
    EXPECT_EQ(f["distancia_laco_cm"], e.distancia) << e.numero;
    EXPECT_EQ(f["distancia_em_uso_cm"], e.emUso) << e.numero;
    EXPECT_EQ(f["faixa_virtual"], e.virt) << e.numero;
    EXPECT_EQ(f["sentido_fluxo"], e.sentido) << e.numero;
  }
  // A row beyond the board's lanes is not hidden.
  ASSERT_EQ(j["fora_da_placa"].size(), 1u);
  EXPECT_EQ(j["fora_da_placa"][0]["numero_faixa"], 9);
  // Listing wrote nothing.
  EXPECT_EQ(tabela(site.banco), "2,0,380,1,2;3,1,0,0,1;9,1,500,0,0");
}

TEST(ApiFaixasLote, GravaTodasNumaTransacaoOuNenhuma) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Lane 2 will change, and lane 3 will be sent exactly as stored.
  site.banco.sql("INSERT INTO faixas_configuracao VALUES (2, 1, 400, 0, 0), (3, 1, 450, 0, 1)");
  // Inserted, updated, unchanged (still "atualizado", as the one-lane save says).
  EXPECT_TRUE(respondeuJSON(
      site.post("/api/faixas/gravar-todas", lote({faixa(1, 1, 420), faixa(2, 0, 410, 1, 2), faixa(3, 1, 450, 0, 1)})),
      R"({"status":"gravado","faixas":[{"numero_faixa":1,"status":"inserido"},{"numero_faixa":2,"status":"atualizado"},)"
      R"({"numero_faixa":3,"status":"atualizado"}]})" "\n"));
  // The table after the good batch is the reference that every refused batch below must leave
  // intact.
  const std::string antes = "1,1,420,0,0;2,0,410,1,2;3,1,450,0,1";
  EXPECT_EQ(tabela(site.banco), antes);

  // One bad lane anywhere in the list refuses all of them, naming it.
  struct Caso {
    // The whole list is checked before any write: distance 50 to 1500 cm, lane 1 to 8, no repeated
    // number, at least one lane, and every item an object with integer fields. A bad item is named
    // by its position in the list.
    std::string corpo, mensagem;
  } casos[] = {
      {lote({faixa(1, 1, 500), faixa(4, 1, 30), faixa(5, 1, 400)}),
       "Faixa 4: Distância entre os laços inválida: use de 50 a 1500 cm. Nenhuma faixa foi gravada."},
      {lote({faixa(1, 1, 500), faixa(9, 1, 400)}),
       "Faixa 9: Número de faixa inválido: use de 1 a 8. Nenhuma faixa foi gravada."},
      {lote({faixa(1, 1, 500), faixa(2, 1, 400), faixa(1, 1, 600)}),
       "Faixa 1 enviada duas vezes. Nenhuma faixa foi gravada."},
      {lote({}), "Nenhuma faixa enviada."},
      {R"({"faixas":[)" + faixa(1, 1, 500) + R"(,{"numero_faixa":2,"distancia_laco_cm":"400"}]})",
       "Payload inválido: item 2 da lista."},
      {R"({"faixas":[)" + faixa(1, 1, 500) + R"(,7]})", "Payload inválido"},
      {R"({"faixas":{"numero_faixa":1}})", "Payload inválido"},
      {"[" + faixa(1, 1, 500) + "]", "Payload inválido"},
      {"", "Payload inválido"},
  };
  // Each refused batch answers 400, and the table is compared again after it.
  for (const auto& c : casos) {
    EXPECT_TRUE(respondeuErro(site.post("/api/faixas/gravar-todas", c.corpo), 400, c.mensagem)) << c.corpo;
    EXPECT_EQ(tabela(site.banco), antes) << c.corpo;
  }

  // The database refuses lane 5 after lanes 1 to 4 went in: the transaction
  // takes them back.
  site.banco.sql(
      "CREATE TRIGGER recusa_faixa_5 BEFORE INSERT ON faixas_configuracao FOR EACH ROW "
      "IF NEW.numero_faixa = 5 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'faixa 5 recusada'; END IF");
  // Lanes 1, 2 and 4 reach the database before the trigger stops lane 5, and lane 6 never does.
  // The reply is a 500, and the comparison that follows shows none of them stayed.
  EXPECT_TRUE(respondeuErro(site.post("/api/faixas/gravar-todas",
                                      lote({faixa(1, 0, 300), faixa(2, 1, 350), faixa(4, 1, 400), faixa(5, 1, 400),
                                            faixa(6, 1, 400)})),
                            500, "Erro ao gravar as faixas: nenhuma alteração foi confirmada pelo banco."));
  EXPECT_EQ(tabela(site.banco), antes);
  // The one-lane save is unchanged beside it.
  EXPECT_TRUE(respondeuJSON(site.post("/api/faixas/gravar", faixa(6, 1, 400)), R"({"status":"inserido"})"));
  // A GET is not a save.
  EXPECT_TRUE(respondeuErro(site.get("/api/faixas/gravar-todas"), 405, "Método não suportado"));
}

TEST(ApiFaixasLote, PassagensRecentesECalibracao) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // Lane 2 is configured with 400 cm but its loops are 450 cm apart: a test
  // vehicle at 60 km/h takes 270 ms between them and reads 53.3 km/h.
  site.banco.sql(
      "INSERT INTO faixas_configuracao VALUES (2, 1, 400, 0, 0);"
      "INSERT INTO leituras_trafego (id, numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, quantidade_eixos, data_hora_registro) VALUES"
      " (10, 2, 270, 300, 2, NOW() - INTERVAL 3 MINUTE), (11, 2, 268, 290, 2, NOW() - INTERVAL 2 MINUTE),"
      " (12, 1, 270, 300, 2, NOW() - INTERVAL 1 MINUTE), (13, 2, 272, 310, 2, NOW() - INTERVAL 1 MINUTE),"
      " (14, 2, 0, 100, 2, NOW())");
  // Lane 2 has rows 10, 11, 13 and 14. Row 12 belongs to lane 1, and row 14 has a speed time of 0.
  auto p = json(site.get("/api/faixas/passagens?faixa=2"));
  EXPECT_EQ(p["distancia_em_uso_cm"], 400);
  ASSERT_EQ(p["passagens"].size(), 4u);
  std::vector<long long> ids;
  for (const auto& x : p["passagens"]) ids.push_back(x["id"]);
  EXPECT_EQ(ids, (std::vector<long long>{14, 13, 11, 10})) << "newest first, lane 2 only";
  // A speed time of 0 gives a null speed for that passage.
  EXPECT_TRUE(p["passagens"][0]["velocidade_kmh"].is_null());
  // Speed is distance over speed time in km/h: 400 × 36 / 270 = 53.3. Length is speed times
  // occupancy, 400 × 300 / 270 = 444.4 cm. Both are given with one decimal.
  EXPECT_DOUBLE_EQ(p["passagens"][3]["velocidade_kmh"], 53.3);
  EXPECT_DOUBLE_EQ(p["passagens"][3]["comprimento_cm"], 444.4);
  // limite caps how many passages come back.
  EXPECT_EQ(json(site.get("/api/faixas/passagens?faixa=2&limite=2"))["passagens"].size(), 2u);
  // A missing, zero, beyond-8 or non-numeric faixa parameter gets the same range message.
  for (const char* alvo : {"/api/faixas/passagens", "/api/faixas/passagens?faixa=0", "/api/faixas/passagens?faixa=9",
                           "/api/faixas/passagens?faixa=x"}) {
    EXPECT_TRUE(respondeuErro(site.get(alvo), 400, "Número de faixa inválido: use de 1 a 8.")) << alvo;
  }

  // Each chosen passage suggests speed × speed time / 36. Passages at 268, 270 and 272 ms give
  // 446.7, 450 and 453.3 cm; the suggestion is their median, and the dispersion is their spread
  // over it.
  auto c = json(site.post("/api/faixas/calibrar",
                          R"({"numero_faixa":2,"velocidade_kmh":60,"passagens":[{"id":10},{"id":11},{"id":13}]})"));
  EXPECT_EQ(c["distancia_atual_cm"], 400);
  EXPECT_EQ(c["distancia_sugerida_cm"], 450);  // 60 × 270 / 36, the median of 446.7, 450 and 453.3
  EXPECT_EQ(c["plausivel"], true);
  ASSERT_EQ(c["passagens"].size(), 3u);
  EXPECT_EQ(c["passagens"][0]["id"], 10);
  // For each passage, the speed that the current 400 cm gives sits beside the speed that the
  // suggested 450 cm gives, which returns the test vehicle's 60 km/h.
  EXPECT_DOUBLE_EQ(c["passagens"][0]["velocidade_atual_kmh"], 53.3);
  EXPECT_DOUBLE_EQ(c["passagens"][0]["velocidade_sugerida_kmh"], 60.0);
  EXPECT_DOUBLE_EQ(c["dispersao_pct"], 1.5);  // (453.3 − 446.7) / 450
  // Nothing was saved by calibrating.
  EXPECT_EQ(tabela(site.banco), "2,1,400,0,0");

  // Refused: passages of another lane or with unknown ids, a passage with no speed time, neither
  // speed nor length given, no passages, a lane out of range, a non-integer speed, and ids that
  // are not inside objects.
  struct Caso {
    std::string corpo;
    int status;
    std::string mensagem;
  } casos[] = {
      {R"({"numero_faixa":2,"velocidade_kmh":60,"passagens":[{"id":12}]})", 400, "A passagem 12 não é da faixa 2."},
      {R"({"numero_faixa":2,"velocidade_kmh":60,"passagens":[{"id":999}]})", 400, "A passagem 999 não é da faixa 2."},
      {R"({"numero_faixa":2,"velocidade_kmh":60,"passagens":[{"id":14}]})", 400,
       "A passagem 14 não tem tempo entre os laços: escolha outra."},
      {R"({"numero_faixa":2,"passagens":[{"id":10}]})", 400,
       "Informe a velocidade (km/h) ou o comprimento (cm) do veículo de teste, um dos dois, maior que zero."},
      {R"({"numero_faixa":2,"velocidade_kmh":60,"passagens":[]})", 400, "Escolha ao menos uma passagem do veículo de teste."},
      {R"({"numero_faixa":9,"velocidade_kmh":60,"passagens":[{"id":10}]})", 400, "Número de faixa inválido: use de 1 a 8."},
      {R"({"numero_faixa":2,"velocidade_kmh":60.5,"passagens":[{"id":10}]})", 400, "Payload inválido"},
      {R"({"numero_faixa":2,"velocidade_kmh":60,"passagens":[10]})", 400, "Payload inválido"},
  };
  for (const auto& k : casos) {
    EXPECT_TRUE(respondeuErro(site.post("/api/faixas/calibrar", k.corpo), k.status, k.mensagem)) << k.corpo;
  }
  // By length: a 450 cm vehicle over 270 ms and 300 ms: 405 cm.
  c = json(site.post("/api/faixas/calibrar", R"({"numero_faixa":2,"comprimento_cm":450,"passagens":[{"id":10}]})"));
  // By length, the suggestion is length × speed time / occupancy time: 450 × 270 / 300 = 405.
  // Going back, 405 × 300 / 270 returns the vehicle's 450 cm.
  EXPECT_EQ(c["distancia_sugerida_cm"], 405);
  EXPECT_DOUBLE_EQ(c["passagens"][0]["comprimento_sugerido_cm"], 450.0);
}
