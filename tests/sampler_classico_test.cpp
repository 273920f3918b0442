// The classic generator's clock turn and sample, against a real database and
// a temporary samples directory, with chosen instants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sampler/classico.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"
#include "tests/sampler_apoio.h"

using namespace estacao;

namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The classic tests write their samples to the "classicas" folder of the fixture's temporary
// directory.
class Classico : public TesteAmostras {
 public:
  Classico() : TesteAmostras("classicas") {}

  // The state is a fixture member, so it carries over between turns within one test. This matters
  // for tests that run several turns in a row.
  classico::EstadoClassico estado{ConfirmacaoColetor(kCarenciaColetorPadrao), std::nullopt};

  // One turn of the clock loop at `agora`: the pause it asks for and its log messages.
  std::pair<std::chrono::seconds, std::vector<std::string>> turno(Instante agora) {
    RelogioFixo relogio(agora);
    ::testing::internal::CaptureStderr();
    auto pausa = classico::verificarRelogio(contexto(relogio), estado);
    return {pausa, mensagens(::testing::internal::GetCapturedStderr())};
  }

  std::string marcas() {
    // Each row appears as "id:" followed by its consolidado and ignorado flags. "2:11" means a
    // passage was consolidated and also marked ignored.
    return db.valor("SELECT GROUP_CONCAT(CONCAT(id, ':', consolidado, ignorado) ORDER BY id) FROM leituras_trafego");
  }

  std::vector<std::string> arquivos() {
    std::vector<std::string> as;
    // When the turn has not created the directory, the file list is empty rather than an error.
    if (!fs::exists(amostras)) return as;
    for (const auto& e : fs::directory_iterator(amostras)) as.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(as.begin(), as.end());
    return as;
  }
};

Instante as(int hora, int minuto, int segundo) { return instanteLocal(2025, 3, 5, hora, minuto, segundo); }

TEST_F(Classico, FronteiraJuntaTodasAsPendentesAnterioresNumaAmostra) {
  // Equipment 42, three length categories and a loop distance on lane 1 give the sample its id,
  // categories and lengths.
  db.sql("UPDATE configuracoes_sistema SET id_equipamento = 42; DELETE FROM categorias_veiculo;"
         "INSERT INTO categorias_veiculo (id, comprimento_min_cm, comprimento_max_cm) VALUES "
         "(1, 0, 600), (2, 600, 1200), (3, 1200, 3000);"
         "INSERT INTO faixas_configuracao (numero_faixa, distancia_laco_cm) VALUES (1, 300)");
  passagem(1, 150, 270, "2025-03-04 22:00:00");  // hours old: still goes in
  passagem(1, 100, 300, "2025-03-05 10:04:10");
  passagem(1, 400, 400, "2025-03-05 10:14:59");
  passagem(1, 100, 300, "2025-03-05 10:15:00");  // at the boundary: next sample

  // Not a boundary: nothing happens, next check in 5 s.
  auto [pausa0, log0] = turno(as(10, 14, 58));
  // 10:14:58 is not a 15-minute boundary, so the turn only asks to be checked again in 5 s.
  EXPECT_EQ(pausa0, std::chrono::seconds(5));
  EXPECT_THAT(log0, ElementsAre());
  EXPECT_TRUE(arquivos().empty());

  // 10:15:03 is past the boundary. Every pending passage received before 10:15:00 goes into one
  // sample, and the loop then pauses 60 s.
  auto [pausa, log] = turno(as(10, 15, 3));
  EXPECT_EQ(pausa, std::chrono::seconds(60));
  EXPECT_THAT(log, ElementsAre("Amostra MySQL salva: 2025-03-05_10-15_amostra.json (3 passagens)"));
  std::string esperado = "{\n"
                         "  \"id_equipamento\": 42,\n"
                         "  \"data_hora_amostra\": \"2025-03-05 10:15:00\",\n"
                         "  \"tempo_amostra_minutos\": 15,\n"
                         "  \"resumo_por_faixa\": {\n"
                         "    \"1\": {\n"
                         "      \"categorias\": " + linhasArray({2, 1, 0, 0, 0, 0, 0, 0, 0, 0}) + ",\n" +
                         "      \"velocidades\": " + linhasArray({1, 0, 1, 0, 1, 0, 0, 0, 0, 0}) + ",\n" +
                         "      \"velocidade_media\": 69,\n"
                         "      \"comprimento_medio\": 580,\n"
                         "      \"gap_medio\": 0,\n"
                         "      \"ocupacao_media\": 0\n"
                         "    }\n"
                         "  }\n"
                         "}";
  EXPECT_EQ(lerArquivo(amostras / "2025-03-05_10-15_amostra.json"), esperado);
  EXPECT_EQ(arquivos(), std::vector<std::string>{"2025-03-05_10-15_amostra.json"});
  EXPECT_THAT(linhasAmostras(), ElementsAre("2025-03-05_10-15_amostra.json|2025-03-05 10:15:00|0"));
  // Rows 1 to 3 are consolidated. Row 4, received exactly at 10:15:00, stays pending for the next
  // sample.
  EXPECT_EQ(marcas(), "1:10,2:10,3:10,4:00");
}

TEST_F(Classico, ChavesDasFaixasEmOrdemDeTexto) {
  passagem(2, 100, 300, "2025-03-05 10:01:00");
  passagem(10, 100, 300, "2025-03-05 10:02:00");
  passagem(1, 100, 300, "2025-03-05 10:03:00");
  turno(as(10, 15, 0));
  std::string texto = lerArquivo(amostras / "2025-03-05_10-15_amostra.json");
  // Lane keys are ordered as text, so "10" comes between "1" and "2".
  auto p1 = texto.find("    \"1\": {"), p10 = texto.find("    \"10\": {"), p2 = texto.find("    \"2\": {");
  ASSERT_NE(p1, std::string::npos);
  ASSERT_NE(p10, std::string::npos);
  ASSERT_NE(p2, std::string::npos);
  EXPECT_LT(p1, p10);
  EXPECT_LT(p10, p2);
}

TEST_F(Classico, SeteMinutosCruzandoAHoraEMaisDeSessentaUmaPorHora) {
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 7");
  passagem(1, 100, 300, "2025-03-05 10:57:00");
  // 7-minute windows restart at each hour, so 10:56 was the last boundary and 10:59 is not one.
  EXPECT_EQ(turno(as(10, 59, 0)).first, std::chrono::seconds(5));
  auto [pausa, log] = turno(as(11, 0, 9));
  EXPECT_EQ(pausa, std::chrono::seconds(60));
  EXPECT_THAT(log, ElementsAre("Amostra MySQL salva: 2025-03-05_11-00_amostra.json (1 passagens)"));
  auto j = nlohmann::json::parse(lerArquivo(amostras / "2025-03-05_11-00_amostra.json"));
  EXPECT_EQ(j["tempo_amostra_minutos"], 7);

  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 90");
  passagem(1, 100, 300, "2025-03-05 11:10:00");
  // Above 60 minutes the window is the hour, so 12:30 is not a boundary and 13:00 is. That second
  // sample holds the 11:10 passage.
  EXPECT_EQ(turno(as(12, 30, 1)).first, std::chrono::seconds(5));
  EXPECT_EQ(turno(as(13, 0, 1)).first, std::chrono::seconds(60));
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"2025-03-05_11-00_amostra.json", "2025-03-05_13-00_amostra.json"}));
}

TEST_F(Classico, SemPassagemPendenteNadaEhGravado) {
  passagem(1, 100, 300, "2025-03-05 10:20:00");  // after the boundary
  passagem(1, 0, 300, "2025-03-05 10:05:00");    // no speed: discarded, not a sample
  auto [pausa, log] = turno(as(10, 15, 1));
  EXPECT_EQ(pausa, std::chrono::seconds(60));
  EXPECT_THAT(log, ElementsAre());
  EXPECT_TRUE(arquivos().empty());
  EXPECT_TRUE(linhasAmostras().empty());
  // The 10:20 passage stays pending. The speedless one is consolidated and also marked ignored,
  // and no file or row is written.
  EXPECT_EQ(marcas(), "1:00,2:11");
}

TEST_F(Classico, PassagemSemVelocidadeDescartadaJuntoComAAmostra) {
  passagem(1, 100, 300, "2025-03-05 10:01:00");
  passagem(1, 0, 300, "2025-03-05 10:02:00");
  auto [_, log] = turno(as(10, 15, 1));
  EXPECT_THAT(log, ElementsAre("Amostra MySQL salva: 2025-03-05_10-15_amostra.json (1 passagens)"));
  // The speedless passage is discarded in the same turn that stores the valid one, and the sample
  // counts only 1 passage.
  EXPECT_EQ(marcas(), "1:10,2:11");
}

TEST_F(Classico, FalhaDeArquivoOuLinhaDeixaPassagensParaAProximaFronteira) {
  passagem(1, 100, 300, "2025-03-05 10:01:00");
  // The samples directory cannot be made.
  fs::create_directories(dir.caminho());
  // A plain file sits where the samples directory should be, so creating the directory fails.
  escreverArquivo(amostras, "um arquivo no lugar do diretório");
  auto [_, log] = turno(as(10, 15, 1));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], HasSubstr("[ERRO] Falha ao criar diretório da amostra 2025-03-05_10-15_amostra.json: mkdir "));
  // When writing fails, the passage stays unmarked and waits for the next boundary.
  EXPECT_EQ(marcas(), "1:00");
  fs::remove(amostras);

  // The row is refused.
  db.sql("ALTER TABLE amostras_geradas ADD CONSTRAINT nenhuma CHECK (nome_arquivo = '')");
  auto [__, log2] = turno(as(10, 30, 1));
  ASSERT_EQ(log2.size(), 1u);
  EXPECT_THAT(log2[0], HasSubstr("[ERRO] Falha ao registrar amostra 2025-03-05_10-30_amostra.json: "));
  EXPECT_EQ(marcas(), "1:00");
  db.sql("ALTER TABLE amostras_geradas DROP CONSTRAINT nenhuma");

  // With the constraint gone, the 10:01 passage finally goes into the 10:45 sample. Only that
  // sample gets a row.
  auto [___, log3] = turno(as(10, 45, 1));
  EXPECT_THAT(log3, ElementsAre("Amostra MySQL salva: 2025-03-05_10-45_amostra.json (1 passagens)"));
  EXPECT_EQ(marcas(), "1:10");
  EXPECT_THAT(linhasAmostras(), ElementsAre("2025-03-05_10-45_amostra.json|2025-03-05 10:45:00|0"));
}
}  // namespace
