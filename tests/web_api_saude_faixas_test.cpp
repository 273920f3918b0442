// "/api/faixas/saude" through the site's route table in this process: the
// collector's lane states for the active lanes, how fresh they are, and the
// base board's newest loop event, on a real database.
#include <nlohmann/json.hpp>

#include "tests/apoio/processo.h"
#include "tests/web_site_local.h"

using namespace estacao;

namespace {
using namespace std::chrono_literals;

// Fetches the route through the site's table and checks the common reply rules. A missing reply is
// a non-fatal failure that returns a null JSON value, so the caller's is_array check then fails
// instead of crashing.
nlohmann::json saude(const SiteLocal& site) {
  auto r = site.get("/api/faixas/saude");
  if (!r) {
    ADD_FAILURE() << "sem resposta";
    return {};
  }
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), kTipoJSON);
  // A body that is not JSON throws, and the exception fails the test.
  return nlohmann::json::parse(r->body);
}

// Formats the system clock's current time minus s as text, so each row's atualizado_em is relative
// to when the test runs, not to a fixed date.
std::string haPouco(std::chrono::seconds s) { return textoDataHora(relogioSistema().agora() - s); }

TEST(ApiSaudeFaixas, EstadosDasFaixasAtivasEFrescor) {
  BancoTeste banco;
  // Lane 3 is off, lane 6's flag is unreadable (counts as on, as on the lane list).
  banco.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (3, 0), (4, 1), (6, NULL), (9, 1)");
  banco.sql("INSERT INTO saude_faixas (numero_faixa, estado, desde, atualizado_em) VALUES "
            "(1, 'tagarela', '2026-03-10 12:01:00', '" + haPouco(20s) + "'), "
            "(2, 'ok', '2026-03-10 08:00:00', '" + haPouco(600s) + "'), "
            "(3, 'sem passagens', '2026-03-10 08:00:00', '" + haPouco(5s) + "'), "
            "(5, 'sem variação', '2026-03-09 07:00:00', '" + haPouco(5s) + "')");
  SiteLocal site(banco, {});
  ASSERT_TRUE(site.pronto());
  auto j = saude(site);
  auto& faixas = j["faixas"];
  ASSERT_TRUE(faixas.is_array()) << j.dump();
  std::vector<int> numeros;
  for (auto& f : faixas) numeros.push_back(f["numero_faixa"]);
  // Lane 3 is dropped as inactive, and lane 9 is not expected although it is marked active. Lanes
  // 5, 7 and 8 have no configuration row and are still listed.
  EXPECT_EQ(numeros, (std::vector<int>{1, 2, 4, 5, 6, 7, 8}));

  struct Esperado {
    std::size_t i;
    nlohmann::json estado, desde;
    bool atual;
  };
  // Indices 0, 1, 2 and 3 are lanes 1, 2, 4 and 5. The row written 20 s ago counts as current and
  // the one written 600 s ago does not, so the freshness limit lies between the two.
  for (const Esperado& e : {Esperado{0, "tagarela", "2026-03-10 12:01:00", true},
                            Esperado{1, "ok", "2026-03-10 08:00:00", false},  // not rewritten for 10 minutes
                            Esperado{2, nullptr, nullptr, false},             // never written
                            Esperado{3, "sem variação", "2026-03-09 07:00:00", true}}) {
    const auto& f = faixas[e.i];
    EXPECT_EQ(f["estado"], e.estado) << f.dump();
    EXPECT_EQ(f["desde"], e.desde) << f.dump();
    EXPECT_EQ(f["atual"], e.atual) << f.dump();
  }
  // No loop event was inserted, so the station's laco is null.
  EXPECT_TRUE(j["laco"].is_null()) << j.dump();
}

TEST(ApiSaudeFaixas, UltimoEventoDeLacoDaPlacaFicaNaEstacao) {
  BancoTeste banco;
  SiteLocal site(banco, {});
  ASSERT_TRUE(site.pronto());
  struct Passo {
    int codigo;  // inserted now
    nlohmann::json laco;
  };
  // Other codes never change the answer; the newest of 2 and 3 decides.
  const Passo passos[] = {
      {4, nullptr},
      {2, {{"codigo", 2}, {"descricao", "Falha no laço indutivo"}, {"data_hora", "2026-03-10 10:00:02"}, {"falha", true}}},
      {104, {{"codigo", 2}, {"descricao", "Falha no laço indutivo"}, {"data_hora", "2026-03-10 10:00:02"}, {"falha", true}}},
      {3, {{"codigo", 3}, {"descricao", "Laço indutivo restabelecido"}, {"data_hora", "2026-03-10 10:00:04"}, {"falha", false}}},
      {200, {{"codigo", 3}, {"descricao", "Laço indutivo restabelecido"}, {"data_hora", "2026-03-10 10:00:04"}, {"falha", false}}},
  };
  // Each step gets the next second, so step n is stored at 10:00:0n. Code 2 is the second step
  // (10:00:02) and code 3 the fourth (10:00:04), which matches the expected data_hora. The single
  // digit limits the table to nine steps.
  int segundo = 0;
  for (const Passo& p : passos) {
    ++segundo;
    banco.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (7, " +
              std::to_string(p.codigo) + ", '2026-03-10 10:00:0" + std::to_string(segundo) + "')");
    EXPECT_EQ(saude(site)["laco"], p.laco) << "após o código " << p.codigo;
  }
}

TEST(ApiSaudeFaixas, SemATabelaDoColetorAsFaixasFicamSemEstado) {
  BancoTeste banco;
  banco.sql("DROP TABLE saude_faixas");
  SiteLocal site(banco, {});
  ASSERT_TRUE(site.pronto());
  auto j = saude(site);
  ASSERT_EQ(j["faixas"].size(), 8u) << j.dump();
  for (auto& f : j["faixas"]) EXPECT_TRUE(f["estado"].is_null()) << f.dump();
  // With the collector's table gone, the route still answers 200 with all eight lanes, and the
  // read error goes to the log.
  EXPECT_NE(site.log().find("[ERRO] Falha ao ler saude_faixas:"), std::string::npos) << site.log();
}

TEST(ApiSaudeFaixas, SoComSessao) {
  SiteTeste site;
  ASSERT_TRUE(site.pronto());
  auto r = site.web->cliente()->Get("/api/faixas/saude");
  ASSERT_TRUE(r);
  // Without a session cookie the raw client gets some non-200 reply, and its body carries no lane
  // data.
  EXPECT_NE(r->status, 200);
  EXPECT_EQ(r->body.find("faixas"), std::string::npos);
}

}  // namespace
