// The real `sampler` and `amostra` programs: start-up, fatal start, and one
// real sample each from passages of a past window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/tempo.h"
#include "estacao/janela.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* kRemover = "\x01";

// Yesterday at the given local time.
Instante ontem(int hora, int minuto) {
  std::tm tm = tmLocal(std::chrono::system_clock::now());
  return instanteLocal(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday - 1, hora, minuto, 0);
}

void inserirPassagens(BancoTeste& db, Instante quando, int n) {
  for (int i = 0; i < n; ++i) {
    db.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, "
           "data_hora_registro) VALUES (" + std::to_string(1 + i) + ", 100, 2, 300, '" + textoDataHora(quando) + "')");
  }
}

// The messages of a log, without their date-time prefix.
std::string semPrefixos(const std::string& log) { return std::regex_replace(log, std::regex("(^|\n)\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} "), "$1"); }

TEST(ProgramaSampler, GeraAmostraDeJanelaPassadaComConfiguracaoDoArquivoEnv) {
  BancoTeste db;
  DiretorioTemporario dir;
  // The database settings come only from .env in the working directory.
  std::string env;
  for (const auto& [nome, valor] : db.ambiente()) env += nome + "=" + valor + "\n";
  escreverArquivo(dir.caminho() / ".env", env);
  Instante inicio = ontem(10, 0);
  inserirPassagens(db, inicio + 5min, 2);
  // The collector has stored everything received up to now.
  db.sql("INSERT INTO progresso_coletor (id, recebido_ate, atualizado_em) VALUES (1, NOW(3), NOW(3))");

  ProcessoTeste p(caminhoPrograma("sampler"), {}, dir.caminho(),
                  {{"DB_USER", kRemover}, {"DB_PASS", kRemover}, {"DB_HOST", kRemover}, {"DB_PORT", kRemover},
                   {"DB_NAME", kRemover}, {"AMOSTRAS_PATH", kRemover}});
  ASSERT_TRUE(p.esperarErro("   [SUCESSO] Amostra 1000-1015.json gerada (2 veículos)", 60s)) << p.saidaErro();
  std::string log = semPrefixos(p.saidaErro());
  EXPECT_TRUE(log.starts_with("Amostrador MySQL iniciado (Com Backlog, Anti-Órfãos e Bulk Update)...\n"
                              "-> Processando Janela: " + textoDiaHoraMinuto(inicio) + " até 10:15\n"))
      << log;
  std::string dia = formatarLocal(inicio, "%Y-%m-%d");
  auto arquivo = dir.caminho() / "amostras" / dia / "1000-1015.json";
  ASSERT_TRUE(fs::exists(arquivo));
  EXPECT_THAT(lerArquivo(arquivo), HasSubstr("\"data_amostra\": \"" + textoRFC3339(inicio) + "\""));
  EXPECT_EQ(db.valor("SELECT nome_arquivo FROM amostras_geradas WHERE data_hora_janela = '" + textoDataHora(inicio) + "'"),
            dia + "/1000-1015.json");
  EXPECT_TRUE(esperarAte([&] { return db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 0") == "0"; }));
  EXPECT_EQ(p.saidaPadrao(), "");
}
TEST(ProgramaSampler, SemColetorFechaAJanelaDepoisDaCarenciaComAviso) {
  BancoTeste db;
  DiretorioTemporario dir;
  Instante inicio = ontem(10, 0);
  inserirPassagens(db, inicio + 5min, 1);
  // No progress row: no collector has ever reported. The grace comes from the environment.
  auto ambiente = db.ambiente();
  ambiente["AMOSTRAS_PATH"] = kRemover;
  ambiente["COLETOR_CARENCIA_S"] = "3";
  ProcessoTeste p(caminhoPrograma("sampler"), {}, dir.caminho(), ambiente);
  ASSERT_TRUE(p.esperarErro("   [SUCESSO] Amostra 1000-1015.json gerada (1 veículos)", 60s)) << p.saidaErro();
  std::string log = semPrefixos(p.saidaErro());
  std::string janela = textoDiaHoraMinuto(inicio) + " até 10:15";
  // The first cycle waits; a later one, the grace over, closes the window with one warning.
  EXPECT_TRUE(std::regex_search(
      log, std::regex("^Amostrador MySQL iniciado \\(Com Backlog, Anti-Órfãos e Bulk Update\\)\\.\\.\\.\n"
                      "-> Processando Janela: " + janela + "\n"
                      "   \\[AVISO\\] Janela " + janela + " fechada sem confirmação do coletor \\(progresso parado há "
                      "([3-9]|[1-9][0-9]+) s\\)\n")))
      << log;
}

struct CasoFatal {
  const char* programa;
  const char* mensagem;
};

TEST(ProgramaSampler, PortaIlegivelEncerraComAMensagemDeCadaPrograma) {
  DiretorioTemporario dir;
  const CasoFatal casos[] = {
      {"sampler", "Erro crítico ao conectar no banco: invalid port \"abc\" in DB_PORT\n"},
      {"amostra", "Erro banco: invalid port \"abc\" in DB_PORT\n"},
  };
  for (const auto& c : casos) {
    ProcessoTeste p(caminhoPrograma(c.programa), {}, dir.caminho(),
                    {{"DB_USER", "u"}, {"DB_PASS", "p"}, {"DB_HOST", "127.0.0.1"}, {"DB_PORT", "abc"}, {"DB_NAME", "x"}});
    EXPECT_EQ(p.esperarFim(), 1) << c.programa;
    EXPECT_EQ(semPrefixos(p.saidaErro()), c.mensagem) << c.programa;
  }
}

TEST(ProgramaSampler, BancoInalcancavelNaoImpedeAPartida) {
  DiretorioTemporario dir;
  const char* programas[][2] = {{"sampler", "Amostrador MySQL iniciado (Com Backlog, Anti-Órfãos e Bulk Update)..."},
                                {"amostra", "Amostrador MySQL iniciado..."}};
  for (const auto& [programa, partida] : programas) {
    // Port 1 on loopback: nothing listens, every statement fails.
    ProcessoTeste p(caminhoPrograma(programa), {}, dir.caminho(),
                    {{"DB_USER", "u"}, {"DB_PASS", "p"}, {"DB_HOST", "127.0.0.1"}, {"DB_PORT", "1"}, {"DB_NAME", "x"}});
    ASSERT_TRUE(p.esperarErro(partida)) << programa;
    // Still running after its first cycle has failed.
    EXPECT_EQ(p.esperarFim(1500ms), std::nullopt) << programa << "\n" << p.saidaErro();
  }
}

TEST(ProgramaAmostra, GeraAmostraClassicaNaFronteira) {
  BancoTeste db;
  DiretorioTemporario dir;
  // One-minute windows: a boundary at every minute, so the wait stays short.
  db.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 1");
  inserirPassagens(db, ontem(10, 5), 3);
  // A collector that has stored everything the test inserts, up to past the next boundary.
  db.sql("INSERT INTO progresso_coletor (id, recebido_ate, atualizado_em) VALUES (1, NOW(3) + INTERVAL 1 DAY, NOW(3))");
  auto ambiente = db.ambiente();
  ambiente["AMOSTRAS_PATH"] = kRemover;
  ProcessoTeste p(caminhoPrograma("amostra"), {}, dir.caminho(), ambiente);
  ASSERT_TRUE(p.esperarErro("Amostra MySQL salva: ", 80s)) << p.saidaErro();
  std::string log = semPrefixos(p.saidaErro());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("Amostra MySQL salva: (\\S+_amostra\\.json) \\(3 passagens\\)\n"))) << log;
  EXPECT_TRUE(log.starts_with("Amostrador MySQL iniciado...\n")) << log;
  std::string nome = m[1];
  auto arquivo = dir.caminho() / "amostras" / nome;
  ASSERT_TRUE(fs::exists(arquivo)) << arquivo;
  EXPECT_THAT(lerArquivo(arquivo), HasSubstr("\"tempo_amostra_minutos\": 1,"));
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM amostras_geradas WHERE nome_arquivo = '" + nome + "'"), "1");
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 1"), "3");
}
}  // namespace
