// "/api/estacao/disco" through the site's route table in this process: the card's free space measured at the
// call, the lines of the settings, and the uploader's projection and "full"
// verdict from `estado_disco`.
#include <nlohmann/json.hpp>

#include "tests/apoio/processo.h"
#include "tests/web_site_local.h"

using namespace estacao;

namespace {

nlohmann::json disco(const SiteLocal& site) {
  auto r = site.get("/api/estacao/disco");
  if (!r) {
    ADD_FAILURE() << "sem resposta";
    return {};
  }
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), kTipoJSON);
  return nlohmann::json::parse(r->body);
}

}  // namespace

TEST(ApiDisco, LinhasDeAvisoECheio) {
  DiretorioTemporario amostras;
  struct Caso {
    const char* aviso;
    const char* limpeza;
    bool esperaAviso, esperaCheio;
  };
  // Lines of 0 % are never crossed and lines of 100 % always are, whatever
  // the test machine's disk holds.
  const Caso casos[] = {{"0", "0", false, false}, {"100", "0", true, false}, {"100", "100", true, true}};
  for (const auto& c : casos) {
    SiteLocal site({{"DISCO_AVISO_PCT", c.aviso}, {"DISCO_LIMPEZA_PCT", c.limpeza}, {"AMOSTRAS_PATH", amostras.caminho().string()}});
    ASSERT_TRUE(site.pronto());
    auto j = disco(site);
    EXPECT_EQ(j["aviso"], c.esperaAviso) << j.dump();
    EXPECT_EQ(j["cheio"], c.esperaCheio) << j.dump();
    EXPECT_EQ(j["aviso_pct"], std::stod(c.aviso));
    EXPECT_EQ(j["limpeza_pct"], std::stod(c.limpeza));
    // The test server runs on this machine: both directories are measured.
    ASSERT_TRUE(j["livre_dados_pct"].is_number()) << j.dump();
    ASSERT_TRUE(j["livre_amostras_pct"].is_number()) << j.dump();
    double livre = j["livre_pct"];
    EXPECT_GT(livre, 0);
    EXPECT_LE(livre, 100);
    EXPECT_DOUBLE_EQ(livre, std::min(j["livre_dados_pct"].get<double>(), j["livre_amostras_pct"].get<double>()));
    // No uploader has run: no projection yet.
    EXPECT_TRUE(j["dias_ate_cheio"].is_null()) << j.dump();
    EXPECT_TRUE(j["atualizado_em"].is_null()) << j.dump();
  }
}

TEST(ApiDisco, VeredictoEProjecaoDoUploader) {
  BancoTeste banco;
  banco.sql("INSERT INTO estado_disco (id, em_aviso, cheio, crescimento_dados_bytes, crescimento_amostras_bytes, "
            "dias_ate_cheio, projetado_em, atualizado_em) VALUES (1, 1, 1, 6000000, 200000, 37, "
            "'2025-03-05 03:00:00', '2025-03-05 10:15:00')");
  SiteLocal site(banco, {{"DISCO_AVISO_PCT", "0"}, {"DISCO_LIMPEZA_PCT", "0"}});
  ASSERT_TRUE(site.pronto());
  auto j = disco(site);
  // Full because the uploader found nothing left to prune, even above the line.
  EXPECT_EQ(j["cheio"], true) << j.dump();
  EXPECT_EQ(j["aviso"], false) << j.dump();
  EXPECT_EQ(j["dias_ate_cheio"], 37);
  EXPECT_EQ(j["crescimento_diario_bytes"], 6200000);
  EXPECT_EQ(j["atualizado_em"], "2025-03-05 10:15:00");
}

TEST(ApiDisco, SoComSessao) {
  SiteTeste site;
  ASSERT_TRUE(site.pronto());
  auto r = site.web->cliente()->Get("/api/estacao/disco");
  ASSERT_TRUE(r);
  EXPECT_NE(r->status, 200);
  EXPECT_EQ(r->body.find("livre_pct"), std::string::npos);
}
