// Closing a window only once the collector confirms it (or its grace is over),
// against a real database: the decision rule step by step on a manual steady
// clock, and how the backlog walk and the classic clock loop follow it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "sampler/ciclo.h"
#include "sampler/classico.h"
#include "sampler/confirmacao_coletor.h"
#include "sampler/opcoes_amostrador.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/porta.h"
#include "tests/sampler_apoio.h"

using namespace estacao;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

Instante as(int hora, int minuto, int segundo = 0) { return instanteLocal(2025, 3, 5, hora, minuto, segundo); }

const char* nome(Fechamento f) {
  switch (f) {
    case Fechamento::Confirmada: return "Confirmada";
    case Fechamento::SemConfirmacao: return "SemConfirmacao";
    case Fechamento::Aguardar: return "Aguardar";
  }
  return "?";
}

// One step of a case: the steady clock moves on, the progress row may change,
// then one read (from the real server, or from a server that does not answer)
// and the decision for the window that ends at 10:15.
struct Passo {
  std::chrono::seconds avanco;
  // The row to leave in the table before the read: nullopt keeps it as it is,
  // "" deletes it, otherwise "recebido_ate|atualizado_em".
  std::optional<std::string> linha;
  bool bancoFora;
  Fechamento esperado;
};

struct Caso {
  const char* nome;
  std::vector<Passo> passos;
};

constexpr auto A = Fechamento::Aguardar;
constexpr auto C = Fechamento::Confirmada;
constexpr auto S = Fechamento::SemConfirmacao;

TEST(ConfirmacaoColetor, RegraDeFechamentoPassoAPasso) {
  const std::string atras = "2025-03-05 10:14:59.999|2025-03-05 10:15:05.000";
  const Caso casos[] = {
      {"linha ausente: carência desde a primeira leitura",
       {{0s, "", false, A}, {60s, {}, false, A}, {59s, {}, false, A}, {1s, {}, false, S}}},
      {"linha atrás e coletor vivo (drenando): espera sem prazo",
       {{0s, "2025-03-05 10:14:00|2025-03-05 10:16:00", false, A},
        {100s, "2025-03-05 10:14:30|2025-03-05 10:16:05", false, A},
        {100s, "2025-03-05 10:14:59.999|2025-03-05 10:16:10", false, A},
        {100s, "2025-03-05 10:14:59.999|2025-03-05 10:16:15", false, A}}},
      {"linha no fim ou adiante: confirmada",
       {{0s, "2025-03-05 10:15:00.000|2025-03-05 10:15:00", false, C},
        {1s, "2025-03-05 10:15:00.001|2025-03-05 10:15:01", false, C},
        {1s, "2025-03-06 00:00:00|2025-03-05 10:15:02", false, C}}},
      {"linha parada dentro da carência", {{0s, atras, false, A}, {119s, {}, false, A}}},
      {"linha parada além da carência", {{0s, atras, false, A}, {119s, {}, false, A}, {1s, {}, false, S}}},
      {"linha parada porque o banco caiu: a queda não conta",
       {{0s, atras, false, A},
        {10s, {}, true, A},
        {300s, {}, true, A},
        {10s, {}, false, A},   // back, same row: only time since this read counts
        {119s, {}, false, A},
        {1s, {}, false, S}}},
      {"depois da queda o coletor drena e confirma",
       {{0s, atras, false, A},
        {200s, {}, true, A},
        {10s, {}, false, A},
        {5s, "2025-03-05 10:15:00.500|2025-03-05 10:20:00", false, C}}},
      {"linha que muda recomeça a carência",
       {{0s, atras, false, A},
        {110s, {}, false, A},
        {5s, "2025-03-05 10:14:59.999|2025-03-05 10:15:10.000", false, A},
        {110s, {}, false, A},
        {10s, {}, false, S}}},
      {"falha de leitura não esquece a marca já lida",
       {{0s, "2025-03-05 10:30:00|2025-03-05 10:30:00", false, C}, {5s, {}, true, C}}},
  };

  BancoTeste db;
  auto fora = Banco::preparar({"estacao", "estacao", "127.0.0.1", std::to_string(portaFechada()), "estacao"});
  ASSERT_TRUE(fora);
  for (const Caso& caso : casos) {
    db.sql("DELETE FROM progresso_coletor");
    RelogioMonotonicoManual relogio;
    ConfirmacaoColetor confirmacao(120s, relogio);
    for (size_t i = 0; i < caso.passos.size(); ++i) {
      const Passo& p = caso.passos[i];
      relogio.avancar(p.avanco);
      if (p.linha && p.linha->empty()) db.sql("DELETE FROM progresso_coletor");
      if (p.linha && !p.linha->empty()) {
        auto barra = p.linha->find('|');
        db.sql("REPLACE INTO progresso_coletor (id, recebido_ate, atualizado_em) VALUES (1, '" + p.linha->substr(0, barra) +
               "', '" + p.linha->substr(barra + 1) + "')");
      }
      confirmacao.observar(p.bancoFora ? **fora : db.banco());
      EXPECT_STREQ(nome(confirmacao.avaliar(as(10, 15))), nome(p.esperado)) << caso.nome << ", passo " << i;
    }
  }
}

TEST(ConfirmacaoColetor, CarenciaDoAmbiente) {
  struct {
    const char* valor;  // nullptr: unset
    long long segundos;  // -1: an error naming the setting
  } casos[] = {{nullptr, 120}, {"", 120},  {"30", 30},   {"0", 0},         {"-5", -1},
               {"abc", -1},    {"10s", -1}, {"600", 600}, {"31622400", 31622400}, {"31622401", -1}};
  for (const auto& c : casos) {
    std::map<std::string, std::string> textos;
    if (c.valor) textos["COLETOR_CARENCIA_S"] = c.valor;
    auto valores = lerOpcoes(opcoesAmostrador(), textos);
    if (c.segundos < 0) {
      ASSERT_FALSE(valores) << c.valor;
      EXPECT_EQ(valores.error().texto,
                "COLETOR_CARENCIA_S=\"" + std::string(c.valor) + "\": use um número inteiro de 0 a 31622400");
      continue;
    }
    ASSERT_TRUE(valores) << (c.valor ? c.valor : "(unset)") << ": " << valores.error().texto;
    EXPECT_EQ(lerCarenciaColetor(*valores).count(), c.segundos) << (c.valor ? c.valor : "(unset)");
  }
}

class EsperaPeloColetor : public TesteAmostras {
 public:
  EsperaPeloColetor() : TesteAmostras("amostras") {}

  RelogioMonotonicoManual monotonico;
  ConfirmacaoColetor confirmacao{120s, monotonico};
  classico::EstadoClassico estadoClassico{ConfirmacaoColetor(120s, monotonico), std::nullopt};

  std::vector<std::string> ciclo(Instante agora) {
    RelogioFixo relogio(agora);
    ::testing::internal::CaptureStderr();
    executarCiclo(contexto(relogio), confirmacao);
    return mensagens(::testing::internal::GetCapturedStderr());
  }

  std::pair<std::chrono::seconds, std::vector<std::string>> turno(Instante agora) {
    RelogioFixo relogio(agora);
    ::testing::internal::CaptureStderr();
    auto pausa = classico::verificarRelogio(contexto(relogio), estadoClassico);
    return {pausa, mensagens(::testing::internal::GetCapturedStderr())};
  }

  long long pendentes() { return std::stoll(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 0")); }
};

TEST_F(EsperaPeloColetor, CaminhadaParaNaPrimeiraJanelaNaoConfirmadaEContinuaDepois) {
  passagem(1, 100, 300, "2025-03-05 10:05:00");
  passagem(1, 100, 300, "2025-03-05 10:20:00");
  passagem(1, 100, 300, "2025-03-05 10:35:00");
  coletorConfirmaAte("2025-03-05 10:31:07.250");

  // Windows ending at 10:15 and 10:30 are confirmed; the one ending at 10:45 is not.
  EXPECT_THAT(ciclo(as(10, 50)), ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                                              "   [SUCESSO] Amostra 1000-1015.json gerada (1 veículos)",
                                              "-> Processando Janela: 05/03 10:15 até 10:30",
                                              "   [SUCESSO] Amostra 1015-1030.json gerada (1 veículos)"));
  EXPECT_EQ(pendentes(), 1);
  // A passage the collector still held lands in its own window, not as an orphan.
  passagem(2, 100, 300, "2025-03-05 10:44:59");
  monotonico.avancar(10s);
  EXPECT_THAT(ciclo(as(10, 50, 10)), ElementsAre());
  coletorConfirmaAte("2025-03-05 10:50:11");
  monotonico.avancar(10s);
  EXPECT_THAT(ciclo(as(10, 50, 20)), ElementsAre("-> Processando Janela: 05/03 10:30 até 10:45",
                                                  "   [SUCESSO] Amostra 1030-1045.json gerada (2 veículos)"));
  EXPECT_EQ(pendentes(), 0);
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM leituras_trafego WHERE ignorado = 1"), "0");
}

TEST_F(EsperaPeloColetor, ColetorCaladoAlemDaCarenciaFechaComAviso) {
  db.sql("DELETE FROM progresso_coletor");
  passagem(1, 100, 300, "2025-03-05 10:05:00");
  passagem(1, 100, 300, "2025-03-05 10:20:00");
  EXPECT_THAT(ciclo(as(10, 40)), ElementsAre());
  monotonico.avancar(119s);
  EXPECT_THAT(ciclo(as(10, 41, 59)), ElementsAre());
  monotonico.avancar(1s);
  EXPECT_THAT(ciclo(as(10, 42)),
              ElementsAre("-> Processando Janela: 05/03 10:00 até 10:15",
                          "   [AVISO] Janela 05/03 10:00 até 10:15 fechada sem confirmação do coletor (progresso parado há 120 s)",
                          "   [SUCESSO] Amostra 1000-1015.json gerada (1 veículos)",
                          "-> Processando Janela: 05/03 10:15 até 10:30",
                          "   [AVISO] Janela 05/03 10:15 até 10:30 fechada sem confirmação do coletor (progresso parado há 120 s)",
                          "   [SUCESSO] Amostra 1015-1030.json gerada (1 veículos)"));
  EXPECT_EQ(pendentes(), 0);
}

TEST_F(EsperaPeloColetor, ClassicoEsperaAConfirmacaoDaFronteira) {
  passagem(1, 100, 300, "2025-03-05 10:05:00");
  coletorConfirmaAte("2025-03-05 10:14:58");
  auto [p0, l0] = turno(as(10, 15, 2));
  EXPECT_EQ(p0, 5s);
  EXPECT_THAT(l0, ElementsAre());
  EXPECT_EQ(pendentes(), 1);
  // The collector stores what it still held, then confirms the boundary.
  passagem(2, 100, 300, "2025-03-05 10:14:59");
  coletorConfirmaAte("2025-03-05 10:15:01");
  monotonico.avancar(5s);
  auto [p1, l1] = turno(as(10, 15, 7));
  EXPECT_EQ(p1, 60s);
  EXPECT_THAT(l1, ElementsAre("Amostra MySQL salva: 2025-03-05_10-15_amostra.json (2 passagens)"));
  EXPECT_EQ(pendentes(), 0);

  // Confirmed only after the boundary's first seconds: sampled then, and the
  // next turn comes in 5 s so that the next boundary is not slept over.
  passagem(1, 100, 300, "2025-03-05 10:20:00");
  coletorConfirmaAte("2025-03-05 10:29:59");
  monotonico.avancar(60s);
  EXPECT_EQ(turno(as(10, 30, 3)).first, 5s);
  monotonico.avancar(5s);
  EXPECT_EQ(turno(as(10, 30, 8)).first, 5s);
  coletorConfirmaAte("2025-03-05 10:30:12");
  monotonico.avancar(5s);
  auto [p2, l2] = turno(as(10, 30, 13));
  EXPECT_EQ(p2, 5s);
  EXPECT_THAT(l2, ElementsAre("Amostra MySQL salva: 2025-03-05_10-30_amostra.json (1 passagens)"));
  monotonico.avancar(5s);
  EXPECT_THAT(turno(as(10, 30, 18)).second, ElementsAre());

  // No collector at all: the grace runs out and the sample is made with a warning.
  db.sql("DELETE FROM progresso_coletor");
  passagem(1, 100, 300, "2025-03-05 10:40:00");
  monotonico.avancar(5s);
  EXPECT_EQ(turno(as(10, 45, 1)).first, 5s);
  monotonico.avancar(119s);
  EXPECT_THAT(turno(as(10, 47, 0)).second, ElementsAre());
  monotonico.avancar(1s);
  auto [p3, l3] = turno(as(10, 47, 1));
  EXPECT_EQ(p3, 5s);
  EXPECT_THAT(l3, ElementsAre("[AVISO] Janela até 05/03 10:45 fechada sem confirmação do coletor (progresso parado há 120 s)",
                              "Amostra MySQL salva: 2025-03-05_10-45_amostra.json (1 passagens)"));
  EXPECT_EQ(pendentes(), 0);
}

// New programs on a database whose schema was not reloaded: the progress row's
// table is missing. Both loops say once why their windows wait, say so again
// only when the cause changes, and go on once the table is there.
TEST_F(EsperaPeloColetor, SemTabelaDeProgressoDizPorQueEspera) {
  using ::testing::AllOf;
  using ::testing::EndsWith;
  using ::testing::HasSubstr;
  using ::testing::StartsWith;
  const auto semTabela = AllOf(StartsWith("[AVISO] Progresso do coletor não lido ("),
                               HasSubstr("progresso_coletor' doesn't exist"),
                               EndsWith("): as janelas não confirmadas aguardam até a leitura voltar"));
  const auto semBanco = AllOf(StartsWith("[AVISO] Progresso do coletor não lido ("),
                              EndsWith("): as janelas não confirmadas aguardam até a leitura voltar"));
  const std::string voltou = "[AVISO] Progresso do coletor lido de novo: as janelas seguem a confirmação dele";
  auto fora = Banco::preparar({"estacao", "estacao", "127.0.0.1", std::to_string(portaFechada()), "estacao"});
  ASSERT_TRUE(fora);

  passagem(1, 100, 300, "2025-03-05 10:05:00");
  db.sql("RENAME TABLE progresso_coletor TO progresso_fora");
  EXPECT_THAT(ciclo(as(10, 20)), ElementsAre(semTabela));
  for (int i = 1; i <= 2; ++i) {
    monotonico.avancar(600s);  // far beyond the grace: a read that fails never counts
    EXPECT_THAT(ciclo(as(10, 20, 10 * i)), ElementsAre()) << "ciclo " << i;
  }
  // Another cause is said again, and so is the first one when it comes back.
  ::testing::internal::CaptureStderr();
  confirmacao.observar(**fora);
  EXPECT_THAT(mensagens(::testing::internal::GetCapturedStderr()), ElementsAre(semBanco));
  EXPECT_THAT(ciclo(as(10, 21)), ElementsAre(semTabela));
  EXPECT_EQ(pendentes(), 1);

  db.sql("RENAME TABLE progresso_fora TO progresso_coletor");
  coletorConfirmaAte("2025-03-05 10:21:00");
  EXPECT_THAT(ciclo(as(10, 21, 10)), ElementsAre(voltou, "-> Processando Janela: 05/03 10:00 até 10:15",
                                                 "   [SUCESSO] Amostra 1000-1015.json gerada (1 veículos)"));
  EXPECT_EQ(pendentes(), 0);

  // The classic loop, every 5 s at a boundary it cannot confirm.
  passagem(1, 100, 300, "2025-03-05 10:40:00");
  db.sql("RENAME TABLE progresso_coletor TO progresso_fora");
  auto [p0, l0] = turno(as(10, 45, 1));
  EXPECT_EQ(p0, 5s);
  EXPECT_THAT(l0, ElementsAre(semTabela));
  for (int i = 1; i <= 2; ++i) {
    monotonico.avancar(600s);
    EXPECT_THAT(turno(as(10, 45, 1 + 5 * i)).second, ElementsAre()) << "turno " << i;
  }
  db.sql("RENAME TABLE progresso_fora TO progresso_coletor");
  coletorConfirmaAte("2025-03-05 10:45:30");
  EXPECT_THAT(turno(as(10, 45, 31)).second,
              ElementsAre(voltou, "Amostra MySQL salva: 2025-03-05_10-45_amostra.json (1 passagens)"));
  EXPECT_EQ(pendentes(), 0);
}

}  // namespace
