// The sampler's backlog walk and window bookkeeping against a real database
// and a temporary samples directory, with chosen instants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "sampler/ciclo.h"
#include "estacao/janela.h"
#include "estacao/leituras_banco.h"
#include "sampler/leitura_janela.h"
#include "sampler/processar_janela.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"
#include "tests/sampler_apoio.h"

using namespace estacao;

namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A local instant on the given day of March 2025.
Instante as(int dia, int hora, int minuto, int segundo = 0) { return instanteLocal(2025, 3, dia, hora, minuto, segundo); }

// Runs sampler cycles against the fixture's database and samples directory; db, amostras,
// diretorio, passagem and linhasAmostras come from TesteAmostras.
class Amostrador : public TesteAmostras {
 public:
  Amostrador() : TesteAmostras("amostras") {}

  // One ConfirmacaoColetor with the default grace serves the whole test, so what it observed in
  // one cycle still counts in the next.
  ConfirmacaoColetor confirmacao{kCarenciaColetorPadrao};

  // Runs one cycle at `agora` and returns its log messages.
  std::vector<std::string> ciclo(Instante agora) {
    // A fixed clock makes "now" exactly agora, so the windows a cycle closes depend only on the
    // instant the test gives.
    RelogioFixo relogio(agora);
    ::testing::internal::CaptureStderr();
    // The cycle reports through stderr, and the captured text is compared as a list of messages.
    executarCiclo(contexto(relogio), confirmacao);
    return mensagens(::testing::internal::GetCapturedStderr());
  }

  // Counts passages not yet consolidated, whether they will later be counted or discarded.
  long long pendentes() { return std::stoll(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 0")); }

  // Vehicles over every sample file in the samples directory.
  long long veiculosNosArquivos() {
    long long total = 0;
    // No directory yet means no samples, not an error.
    if (!fs::exists(amostras)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(amostras)) {
      if (!e.is_regular_file()) continue;
      // Every regular file must be sample JSON with registros. Each vehicle adds 1 to exactly one
      // category cell, so the sum of the cells equals the vehicles written.
      auto j = nlohmann::json::parse(lerArquivo(e.path()));
      for (const auto& r : j["registros"])
        for (int c : r["categorias"]) total += c;
    }
    return total;
  }

  // Paths are relative to the samples directory and sorted, so comparisons do not depend on
  // directory iteration order.
  std::vector<std::string> arquivos() {
    std::vector<std::string> as;
    if (!fs::exists(amostras)) return as;
    for (const auto& e : fs::recursive_directory_iterator(amostras))
      if (e.is_regular_file()) as.push_back(fs::relative(e.path(), amostras).string());
    std::sort(as.begin(), as.end());
    return as;
  }
};

// The expected text of one record in the file's registros array, with six-space field indentation
// and ocupacao_media always 0.
std::string registro(int faixa, const std::vector<int>& cats, const std::vector<int>& vels, int vm, int cm, int gap) {
  return "    {\n      \"id_faixa\": " + std::to_string(faixa) + ",\n      \"categorias\": " + linhasArray(cats) +
         ",\n      \"velocidades\": " + linhasArray(vels) + ",\n      \"velocidade_media\": " + std::to_string(vm) +
         ",\n      \"comprimento_medio\": " + std::to_string(cm) + ",\n      \"gap_medio\": " + std::to_string(gap) +
         ",\n      \"ocupacao_media\": 0\n    }";
}

// Uses the same four passages as the classification worked example, but the lane distances come
// from faixas_configuracao: lane 1 at 300 cm, lane 2 with no row at 400 cm, and lane 4 configured
// but absent from the file.
TEST_F(Amostrador, ExemploTrabalhadoGeraArquivoLinhaEMarcas) {
  db.sql("UPDATE configuracoes_sistema SET id_equipamento = 42; DELETE FROM categorias_veiculo;"
         "INSERT INTO categorias_veiculo (id, comprimento_min_cm, comprimento_max_cm) VALUES "
         "(1, 0, 600), (2, 600, 1200), (3, 1200, 3000);"
         "INSERT INTO faixas_configuracao (numero_faixa, distancia_laco_cm) VALUES (1, 300), (4, 350)");
  passagem(1, 150, 270, "2025-03-05 10:00:00");
  passagem(1, 100, 300, "2025-03-05 10:04:10");
  passagem(2, 360, 540, "2025-03-05 10:08:00");
  passagem(1, 400, 400, "2025-03-05 10:14:59");

  // At 10:17:00.250 the window 10:00–10:15 has ended. The 250 ms survive as .25 in
  // data_envio_amostra, while data_amostra is the window start; both carry the -03:00 local
  // offset.
  auto log = ciclo(as(5, 10, 17, 0) + std::chrono::milliseconds(250));

  EXPECT_THAT(log, ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                               "   [SUCESSO] Amostra 1000-1015.json gerada (4 veículos)"));
  std::string esperado = "{\n"
                         "  \"id\": 42,\n"
                         "  \"data_amostra\": \"2025-03-05T10:00:00-03:00\",\n"
                         "  \"data_envio_amostra\": \"2025-03-05T10:17:00.25-03:00\",\n"
                         "  \"tempo_amostra\": 15,\n"
                         "  \"registros\": [\n" +
                         registro(1, {2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 0, 0, 0, 0}, 69, 580, 0) + ",\n" +
                         registro(2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 40, 600, 0) + "\n" +
                         "  ]\n"
                         "}";
  // The file sits under a directory named for the window's date and is named by start and end in
  // HHMM-HHMM form.
  EXPECT_EQ(lerArquivo(amostras / "2025-03-05" / "1000-1015.json"), esperado);
  EXPECT_EQ(arquivos(), std::vector<std::string>{"2025-03-05/1000-1015.json"});
  // The row holds the path relative to the samples directory, the window start, and 0 in its third
  // field.
  EXPECT_THAT(linhasAmostras(), ElementsAre("2025-03-05/1000-1015.json|2025-03-05 10:00:00|0"));
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 1 AND ignorado = 0"), "4");
  auto modo = fs::status(amostras / "2025-03-05" / "1000-1015.json").permissions();
  // The written file grants no write to group or others and no execute to its owner.
  EXPECT_EQ(modo & (fs::perms::group_write | fs::perms::others_write | fs::perms::owner_exec), fs::perms::none);
}

// At 10:37:12 with 15-minute windows, 10:30–10:45 is still running, so only 09:45, 10:00 and 10:15
// are walked, oldest first.
TEST_F(Amostrador, CaminhadaDoBacklogEmOrdemEJanelaAtualEspera) {
  passagem(1, 100, 300, "2025-03-05 09:52:30");
  passagem(3, 100, 300, "2025-03-05 10:15:00");  // a window start belongs to the window it starts
  passagem(1, 100, 300, "2025-03-05 10:31:00");  // inside the window in progress

  // The 10:00 window has no passage: it logs its heading but no success line, writes no file, and
  // gets a vazio row with 1 in its third field.
  EXPECT_THAT(ciclo(as(5, 10, 37, 12)),
              ElementsAre("-> Processando Janela: 05/03 09:45 até 10:00",
                          "   [SUCESSO] Amostra 0945-1000.json gerada (1 veículos)",
                          "-> Processando Janela: 05/03 10:00 até 10:15",
                          "-> Processando Janela: 05/03 10:15 até 10:30",
                          "   [SUCESSO] Amostra 1015-1030.json gerada (1 veículos)"));
  EXPECT_THAT(linhasAmostras(), ElementsAre("2025-03-05/0945-1000.json|2025-03-05 09:45:00|0",
                                            "vazio|2025-03-05 10:00:00|1",
                                            "2025-03-05/1015-1030.json|2025-03-05 10:15:00|0"));
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"2025-03-05/0945-1000.json", "2025-03-05/1015-1030.json"}));
  // The passage still pending is the 10:31 one, left for its own window.
  EXPECT_EQ(pendentes(), 1);

  // Only the window in progress holds a pending passage: nothing is walked, nothing logged.
  EXPECT_THAT(ciclo(as(5, 10, 44, 59)), ElementsAre());
  // 10:45:00 is the end of 10:30–10:45, so that window closes exactly then.
  EXPECT_THAT(ciclo(as(5, 10, 45, 0)), ElementsAre("-> Processando Janela: 05/03 10:30 até 10:45",
                                                   "   [SUCESSO] Amostra 1030-1045.json gerada (1 veículos)"));
  EXPECT_EQ(pendentes(), 0);
  // Nothing pending at all: nothing walked.
  EXPECT_THAT(ciclo(as(5, 12, 0)), ElementsAre());
  // Three rows come from the first cycle and one from the 10:45 cycle.
  EXPECT_EQ(linhasAmostras().size(), 4u);
}

// From 23:45 on the 3rd to the window ending 00:15 on the 5th is 24 h 30 min, or 98 windows of 15
// minutes. Two of them hold a passage; the other 96 get only vazio rows.
TEST_F(Amostrador, BacklogDeDiasPercorreCadaJanelaInclusiveVazias) {
  passagem(2, 100, 300, "2025-03-03 23:50:00");
  passagem(2, 100, 300, "2025-03-05 00:10:00");
  auto log = ciclo(as(5, 0, 20));
  // From 23:45 on the 3rd to 00:15 on the 5th: 98 windows.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& m) { return m.starts_with("-> "); }), 98);
  EXPECT_EQ(log.front(), "-> Processando Janela: 03/03 23:45 até 00:00");
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM amostras_geradas WHERE nome_arquivo = 'vazio' AND enviado_servidor = 1"), "96");
  // The last window of a day goes into the directory of the day it starts.
  EXPECT_EQ(arquivos(), (std::vector<std::string>{"2025-03-03/2345-0000.json", "2025-03-05/0000-0015.json"}));
  // Each walked window gets exactly one row and none gets two.
  EXPECT_EQ(db.valor("SELECT COUNT(DISTINCT data_hora_janela) FROM amostras_geradas"), "98");
}

struct CasoTempo {
  const char* ajuste;
  int esperado;
};

// lerTempoAmostra returns the configured minutes when they are 1 or more. It returns 15 when the
// value is below 1 or NULL, or when its row or table is missing.
TEST_F(Amostrador, TempoDeAmostraIlegivelOuMenorQueUmUsaQuinze) {
  const CasoTempo casos[] = {
      {"UPDATE configuracoes_sistema SET tempo_amostra_minutos = 7", 7},
      {"UPDATE configuracoes_sistema SET tempo_amostra_minutos = 120", 120},
      {"UPDATE configuracoes_sistema SET tempo_amostra_minutos = 0", 15},
      {"UPDATE configuracoes_sistema SET tempo_amostra_minutos = -5", 15},
      {"UPDATE configuracoes_sistema SET tempo_amostra_minutos = NULL", 15},
      {"DELETE FROM configuracoes_sistema", 15},
      {"DROP TABLE configuracoes_sistema", 15},
  };
  for (const auto& c : casos) {
    db.sql(c.ajuste);
    EXPECT_EQ(lerTempoAmostra(db.banco()), c.esperado) << c.ajuste;
  }
}

// The fallback to 15 is said in the log: once when a value below 1 is first
// read, not at every cycle, and again when it comes back after another value.
TEST_F(Amostrador, TempoDeAmostraMenorQueUmVaiParaOLog) {
  const std::string aviso0 = "[AVISO] tempo_amostra_minutos = 0 é menor que 1 minuto; usando janelas de 15 minutos.";
  const std::string aviso5 = "[AVISO] tempo_amostra_minutos = -5 é menor que 1 minuto; usando janelas de 15 minutos.";
  CapturaErro log;
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 0");
  // Three reads of the same 0 produce a single warning.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lerTempoAmostra(db.banco()), 15);
  EXPECT_EQ(log.contar(aviso0), 1u) << log.texto();
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = -5");
  EXPECT_EQ(lerTempoAmostra(db.banco()), 15);
  EXPECT_EQ(log.contar(aviso5), 1u) << log.texto();
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 10");
  EXPECT_EQ(lerTempoAmostra(db.banco()), 10);
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 0");
  EXPECT_EQ(lerTempoAmostra(db.banco()), 15);
  EXPECT_EQ(log.contar(aviso0), 2u) << log.texto();
  // Two warnings come from 0 and one from -5. The value 10 in between raises none, but it makes
  // the next 0 warn again.
  EXPECT_EQ(log.contar("[AVISO] tempo_amostra_minutos"), 3u) << log.texto();
}

TEST_F(Amostrador, BuscarUltimaJanelaSemPendenteDevolveOLimite) {
  Instante limite = as(5, 10, 30);
  // With nothing pending, the limit comes back unchanged.
  EXPECT_EQ(buscarUltimaJanela(db.banco(), 15, limite), limite);
  passagem(1, 100, 300, "2025-03-05 09:52:30");
  passagem(1, 100, 300, "2025-03-05 08:01:00");
  // Marks the 08:01 passage consolidated, so only 09:52:30 is pending and the result is the start
  // of its window, 09:45.
  db.sql("UPDATE leituras_trafego SET consolidado = 1 WHERE data_hora_registro < '2025-03-05 09:00:00'");
  EXPECT_EQ(buscarUltimaJanela(db.banco(), 15, limite), as(5, 9, 45));
  db.sql("DROP TABLE leituras_trafego");
  // A failing query also falls back to the limit.
  EXPECT_EQ(buscarUltimaJanela(db.banco(), 15, limite), limite);
}

TEST_F(Amostrador, JanelaDeSeteMinutosQueCruzaAHora) {
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 7");
  passagem(1, 100, 300, "2025-03-05 10:57:00");
  passagem(1, 100, 300, "2025-03-05 11:01:00");
  // At 11:00:05 the window 10:56-11:03 is complete enough: its start lies before the new hour.
  EXPECT_THAT(ciclo(as(5, 11, 0, 5)), ElementsAre("-> Processando Janela: 05/03 10:56 até 11:03",
                                                  "   [SUCESSO] Amostra 1056-1103.json gerada (2 veículos)"));
  // A passage recorded later inside 11:00-11:03 goes to the window that starts on the hour.
  passagem(1, 100, 300, "2025-03-05 11:02:00");
  EXPECT_THAT(ciclo(as(5, 11, 7, 1)), ElementsAre("-> Processando Janela: 05/03 11:00 até 11:07",
                                                  "   [SUCESSO] Amostra 1100-1107.json gerada (1 veículos)"));
  // Three vehicles over two files: the 11:01 passage went into 10:56–11:03 and the later 11:02 one
  // into 11:00–11:07, none counted twice.
  EXPECT_EQ(veiculosNosArquivos(), 3);
  EXPECT_EQ(pendentes(), 0);
}

// Windows above 59 minutes start on every hour, yet the window labelled 10:00 até 12:00 also takes
// the 11:00:10 passage. At 10:59:59 it is still running; at 11:00:30 the new hour's start closes
// it.
TEST_F(Amostrador, JanelaDeCentoEVinteMinutosComecaNaHora) {
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 120");
  passagem(1, 100, 300, "2025-03-05 10:10:00");
  passagem(2, 100, 300, "2025-03-05 10:50:00");
  passagem(2, 100, 300, "2025-03-05 11:00:10");
  EXPECT_THAT(ciclo(as(5, 10, 59, 59)), ElementsAre());
  EXPECT_THAT(ciclo(as(5, 11, 0, 30)), ElementsAre("-> Processando Janela: 05/03 10:00 até 12:00",
                                                   "   [SUCESSO] Amostra 1000-1200.json gerada (3 veículos)"));
  auto j = nlohmann::json::parse(lerArquivo(amostras / "2025-03-05" / "1000-1200.json"));
  EXPECT_EQ(j["tempo_amostra"], 120);
  // Two lanes; lane 2's two passages over 120 minutes truncate to a GapMedio of 0.
  EXPECT_EQ(j["registros"].size(), 2u);
  EXPECT_EQ(j["registros"][1]["gap_medio"], 0);
}

TEST_F(Amostrador, JanelaVaziaSoGanhaLinhaQuandoNaoTemNenhuma) {
  passagem(1, 100, 300, "2025-03-05 09:50:00");
  // 10:00 already has its sample; 10:15 already has an empty-window row.
  db.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('2025-03-05/1000-1015.json', '2025-03-05 10:00:00');"
         "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES ('vazio', '2025-03-05 10:15:00', 1)");
  // Walking from 09:45, windows that already have a row, whether file or vazio, are visited but
  // get no second row. The only new row is 09:45's, listed after the two inserted ones.
  EXPECT_THAT(ciclo(as(5, 10, 31)), ElementsAre("-> Processando Janela: 05/03 09:45 até 10:00",
                                                "   [SUCESSO] Amostra 0945-1000.json gerada (1 veículos)",
                                                "-> Processando Janela: 05/03 10:00 até 10:15",
                                                "-> Processando Janela: 05/03 10:15 até 10:30"));
  EXPECT_THAT(linhasAmostras(), ElementsAre("2025-03-05/1000-1015.json|2025-03-05 10:00:00|0",
                                            "vazio|2025-03-05 10:15:00|1",
                                            "2025-03-05/0945-1000.json|2025-03-05 09:45:00|0"));
}

TEST_F(Amostrador, JanelaComLinhaDescartaPassagensOrfas) {
  // A sample was recorded but its passages were never marked (stopped after
  // the row, or passages that arrived after it).
  db.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('2025-03-05/1000-1015.json', '2025-03-05 10:00:00')");
  passagem(1, 100, 300, "2025-03-05 10:03:00");
  passagem(2, 0, 300, "2025-03-05 10:09:00");
  // Because the window's row already exists, pending passages are marked consolidated and ignored,
  // with no file and no new row; the speed-0 passage is one of the 2 orphans.
  EXPECT_THAT(ciclo(as(5, 10, 16)), ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                                                "   [AVISO] 2 passagens órfãs de 05/03 10:00 descartadas em lote."));
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 1 AND ignorado = 1"), "2");
  EXPECT_EQ(linhasAmostras().size(), 1u);
  EXPECT_TRUE(arquivos().empty());
}

// A file for a window that has no row is overwritten with the full sample, which then gets its
// row.
TEST_F(Amostrador, ArquivoSemLinhaEhRefeitoComUmaLinha) {
  fs::create_directories(amostras / "2025-03-05");
  escreverArquivo(amostras / "2025-03-05" / "1000-1015.json", "{\"restos\": \"de uma execução interrompida\"}");
  passagem(1, 100, 300, "2025-03-05 10:03:00");
  ciclo(as(5, 10, 16));
  auto j = nlohmann::json::parse(lerArquivo(amostras / "2025-03-05" / "1000-1015.json"));
  EXPECT_EQ(j["data_amostra"], "2025-03-05T10:00:00-03:00");
  EXPECT_EQ(j["registros"][0]["id_faixa"], 1);
  EXPECT_THAT(linhasAmostras(), ElementsAre("2025-03-05/1000-1015.json|2025-03-05 10:00:00|0"));
  EXPECT_EQ(pendentes(), 0);
}

// quebrar runs before the cycle and consertar after it. erro must appear in the cycle's second
// message, and arquivoFica marks the case where the file is complete before the failing step.
struct CasoFalha {
  const char* nome;
  std::function<void(Amostrador&)> quebrar, consertar;
  const char* erro;
  bool arquivoFica = false;  // written whole before the failing step
};

// Whatever step fails, both passages stay pending and no row is written, so the next cycle makes
// the window again. Afterwards lane 1 shows consolidated 1, ignored 0, and the speed-0 lane 2
// passage shows 1 and 1.
TEST_F(Amostrador, FalhaAoGravarDeixaAJanelaPendenteParaOProximoCiclo) {
  const CasoFalha casos[] = {
      {"diretório do dia impossível",
       [](Amostrador& t) {
         fs::create_directories(t.amostras);
         // A regular file where the day's directory should go makes directory creation fail.
         escreverArquivo(t.amostras / "2025-03-05", "um arquivo no lugar do diretório");
       },
       [](Amostrador& t) { fs::remove(t.amostras / "2025-03-05"); },
       "   [ERRO] Falha ao criar diretório da amostra 1000-1015.json: mkdir "},
      {"arquivo impossível",
       [](Amostrador& t) {
         // A non-empty directory at the sample's path makes the final rename fail.
         fs::create_directories(t.amostras / "2025-03-05" / "1000-1015.json");
         escreverArquivo(t.amostras / "2025-03-05" / "1000-1015.json" / "x", "");
       },
       [](Amostrador& t) { fs::remove_all(t.amostras / "2025-03-05" / "1000-1015.json"); },
       "   [ERRO] Falha ao gravar amostra 1000-1015.json: rename "},
      {"linha recusada",
       [](Amostrador& t) {
         // The constraint accepts only vazio rows, so the sample's own row is refused after its
         // file is already written.
         t.db.sql("ALTER TABLE amostras_geradas ADD CONSTRAINT so_vazias CHECK (nome_arquivo = 'vazio')");
       },
       [](Amostrador& t) { t.db.sql("ALTER TABLE amostras_geradas DROP CONSTRAINT so_vazias"); },
       "   [ERRO] Falha ao registrar amostra 1000-1015.json: ", true},
      {"contagem de linhas impossível",
       [](Amostrador& t) { t.db.sql("RENAME TABLE amostras_geradas TO amostras_fora"); },
       [](Amostrador& t) { t.db.sql("RENAME TABLE amostras_fora TO amostras_geradas"); },
       "   [ERRO] Falha ao verificar amostra existente da janela: "},
      {"categorias ilegíveis",
       [](Amostrador& t) { t.db.sql("RENAME TABLE categorias_veiculo TO categorias_fora"); },
       [](Amostrador& t) { t.db.sql("RENAME TABLE categorias_fora TO categorias_veiculo"); },
       "   [ERRO] Falha ao ler categorias de veículos: "},
      {"distâncias ilegíveis",
       [](Amostrador& t) { t.db.sql("RENAME TABLE faixas_configuracao TO faixas_fora"); },
       [](Amostrador& t) { t.db.sql("RENAME TABLE faixas_fora TO faixas_configuracao"); },
       "   [ERRO] Falha ao ler distâncias das faixas: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case starts from empty tables and no samples directory.
    db.sql("DELETE FROM leituras_trafego; DELETE FROM amostras_geradas");
    fs::remove_all(amostras);
    passagem(1, 100, 300, "2025-03-05 10:03:00");
    passagem(2, 0, 300, "2025-03-05 10:04:00");
    c.quebrar(*this);
    auto log = ciclo(as(5, 10, 16));
    // Exactly one heading and one error message, nothing more.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[1], HasSubstr(c.erro));
    EXPECT_EQ(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 0"), "2");
    c.consertar(*this);
    EXPECT_TRUE(linhasAmostras().empty());
    // No half-written or temporary file is left behind.
    EXPECT_EQ(arquivos(), c.arquivoFica ? std::vector<std::string>{"2025-03-05/1000-1015.json"} : std::vector<std::string>{});
    // The next cycle makes the window from scratch.
    EXPECT_THAT(ciclo(as(5, 10, 16, 10)), ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                                                      "   [SUCESSO] Amostra 1000-1015.json gerada (1 veículos)"));
    EXPECT_EQ(linhasAmostras().size(), 1u);
    EXPECT_EQ(db.valor("SELECT GROUP_CONCAT(CONCAT(numero_faixa, ':', consolidado, ignorado) ORDER BY numero_faixa) "
                       "FROM leituras_trafego"),
              "1:10,2:11");
  }
}

TEST_F(Amostrador, AtualizacaoFalhaDesfazARegistroEAJanelaVoltaInteira) {
  // The sample's row and the marking of its passages are one transaction: a
  // marking that fails leaves no row, so the next cycle makes the sample
  // again and counts the passages, instead of discarding them as orphans.
  passagem(1, 100, 300, "2025-03-05 10:03:00");
  passagem(2, 100, 300, "2025-03-05 10:04:00");
  // Any attempt to mark a passage consolidated now violates the constraint, so the batch update
  // fails.
  db.sql("ALTER TABLE leituras_trafego ADD CONSTRAINT nada_consolidado CHECK (consolidado = 0)");
  auto log = ciclo(as(5, 10, 16));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[1], HasSubstr("   [ERRO] Falha ao atualizar passagens em lote: "));
  EXPECT_EQ(pendentes(), 2);
  EXPECT_TRUE(linhasAmostras().empty());
  db.sql("ALTER TABLE leituras_trafego DROP CONSTRAINT nada_consolidado");

  EXPECT_THAT(ciclo(as(5, 10, 16, 10)), ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                                                    "   [SUCESSO] Amostra 1000-1015.json gerada (2 veículos)"));
  EXPECT_EQ(veiculosNosArquivos(), 2);
  EXPECT_EQ(linhasAmostras().size(), 1u);
  EXPECT_EQ(pendentes(), 0);
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE ignorado = 0"), "2");
}

TEST_F(Amostrador, CadaPassagemEntraEmUmaSoAmostra) {
  // Window 10:00 gets a sample; a passage recorded late for it, a failed
  // write of 10:15 and a change of N in between must not count anything twice.
  for (int i = 0; i < 5; ++i) passagem(1 + i % 3, 100 + i, 300, "2025-03-05 10:0" + std::to_string(i) + ":00");
  // Five passages make the 10:00 sample at 10:15:03. The 10:14:59 passage arrives afterwards and
  // becomes that window's only orphan. The 10:15 write fails, and with N switched to 10, the
  // 10:20, 10:25 and 10:31 passages are sampled later, giving 5 + 3 = 8 counted and 1 ignored.
  ciclo(as(5, 10, 15, 3));
  passagem(1, 100, 300, "2025-03-05 10:14:59");  // late for 10:00
  passagem(2, 100, 300, "2025-03-05 10:20:00");
  passagem(3, 100, 300, "2025-03-05 10:25:00");
  fs::create_directories(amostras);
  escreverArquivo(amostras / "x", "");
  // diretorio is read for each sample, so pointing it under the regular file x makes the 10:15
  // write fail.
  diretorio = amostras / "x" / "y";  // 10:15 cannot be written
  ciclo(as(5, 10, 30, 3));
  fs::remove(amostras / "x");
  diretorio = amostras;
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 10");
  passagem(1, 100, 300, "2025-03-05 10:31:00");
  ciclo(as(5, 10, 45, 3));

  EXPECT_EQ(pendentes(), 0);
  long long contadas = std::stoll(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE ignorado = 0"));
  EXPECT_EQ(contadas, 8);
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE ignorado = 1"), "1");
  // Every counted passage appears in exactly one file.
  EXPECT_EQ(veiculosNosArquivos(), contadas);
  // No window start has two rows.
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM amostras_geradas"), db.valor("SELECT COUNT(DISTINCT data_hora_janela) FROM amostras_geradas"));
}

TEST_F(Amostrador, JanelaGrandeAssentaEmVariosComandos) {
  // More passages than the server accepts placeholders in one statement.
  db.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) "
         "SELECT 1 + seq % 8, 100 + seq % 200, 300, '2025-03-05 10:05:00' FROM seq_1_to_70000");
  // seq_1_to_70000 yields 70000 rows over lanes 1 to 8, all inside 10:00–10:15, so a single window
  // must mark them all.
  auto log = ciclo(as(5, 10, 15, 1));
  EXPECT_THAT(log, ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                               "   [SUCESSO] Amostra 1000-1015.json gerada (70000 veículos)"));
  EXPECT_EQ(pendentes(), 0);
  EXPECT_EQ(veiculosNosArquivos(), 70000);
  // And the same for orphan passages of a window that already has its sample.
  db.sql("UPDATE leituras_trafego SET consolidado = 0");
  EXPECT_THAT(ciclo(as(5, 10, 15, 2)),
              ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                          "   [AVISO] 70000 passagens órfãs de 05/03 10:00 descartadas em lote."));
  EXPECT_EQ(pendentes(), 0);
}

TEST_F(Amostrador, PassagensSemVelocidadeSaoDescartadasComAJanela) {
  passagem(1, 100, 300, "2025-03-05 10:01:00");
  passagem(1, 0, 300, "2025-03-05 10:02:00");
  passagem(5, 0, 300, "2025-03-05 10:03:00");
  passagem(6, 0, 300, "2025-03-05 10:20:00");  // the only passage of 10:15
  // Speed-0 passages count nowhere, but they are still consolidated and ignored along with their
  // window. The 10:15 window, whose only passage has speed 0, gets a vazio row and no file.
  EXPECT_THAT(ciclo(as(5, 10, 31)), ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                                                "   [SUCESSO] Amostra 1000-1015.json gerada (1 veículos)",
                                                "-> Processando Janela: 05/03 10:15 até 10:30"));
  auto j = nlohmann::json::parse(lerArquivo(amostras / "2025-03-05" / "1000-1015.json"));
  ASSERT_EQ(j["registros"].size(), 1u);
  EXPECT_EQ(j["registros"][0]["id_faixa"], 1);
  // The 400 cm fallback over 100 ms gives 144 km/h; lane 5 has no record because its only passage
  // had speed 0.
  EXPECT_EQ(j["registros"][0]["velocidade_media"], 144);
  EXPECT_EQ(db.valor("SELECT GROUP_CONCAT(CONCAT(numero_faixa, ':', consolidado, ignorado) ORDER BY id) FROM leituras_trafego"),
            "1:10,1:11,5:11,6:11");
  EXPECT_THAT(linhasAmostras(), ElementsAre("2025-03-05/1000-1015.json|2025-03-05 10:00:00|0", "vazio|2025-03-05 10:15:00|1"));
}

TEST_F(Amostrador, MaisDeDezCategoriasContaNaUltimaCelulaEAvisaPorJanela) {
  std::string valores;
  // Twelve 100 cm categories, id i+1 covering 100·i to 100·i+100.
  for (int i = 0; i < 12; ++i) valores += std::string(i ? "," : "") + fmt::format("({}, {}, {})", i + 1, 100 * i, 100 * i + 100);
  db.sql("DELETE FROM categorias_veiculo; INSERT INTO categorias_veiculo (id, comprimento_min_cm, comprimento_max_cm) VALUES " + valores);
  passagem(1, 100, 280, "2025-03-05 10:01:00");   // 1120 cm: twelfth category
  // At 4 cm/ms, 25 ms gives 100 cm, inside 0–100 because the maximum is included, so cell 0; the
  // 1120 cm passage lands in cell 9.
  passagem(1, 100, 25, "2025-03-05 10:02:00");    // 100 cm: first category
  passagem(1, 100, 280, "2025-03-05 10:20:00");
  auto log = ciclo(as(5, 10, 31));
  long long avisos = std::count_if(log.begin(), log.end(), [](const std::string& m) { return m.starts_with("   [AVISO] 12 categorias"); });
  // The warning appears once for each window processed, two here.
  EXPECT_EQ(avisos, 2);
  auto j = nlohmann::json::parse(lerArquivo(amostras / "2025-03-05" / "1000-1015.json"));
  EXPECT_EQ(j["registros"][0]["categorias"], nlohmann::json({1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(Amostrador, CaminhoDasAmostrasLidoACadaAmostra) {
  DiretorioTemporario outro;
  passagem(1, 100, 300, "2025-03-05 10:01:00");
  passagem(1, 100, 300, "2025-03-05 10:16:00");
  ciclo(as(5, 10, 16));
  // diretorio is read for each sample, so the second cycle writes into the other directory while
  // the first sample stays where it was.
  diretorio = outro.caminho();
  ciclo(as(5, 10, 31));
  EXPECT_TRUE(fs::exists(amostras / "2025-03-05" / "1000-1015.json"));
  EXPECT_TRUE(fs::exists(outro.caminho() / "2025-03-05" / "1015-1030.json"));
  // The row names the file relative to the samples directory, whatever it is.
  EXPECT_THAT(linhasAmostras(), ElementsAre("2025-03-05/1000-1015.json|2025-03-05 10:00:00|0",
                                            "2025-03-05/1015-1030.json|2025-03-05 10:15:00|0"));
}
}  // namespace
