#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/apoio/processo.h"
#include "tests/apoio/zona.h"
#include "uploader/agenda.h"
#include "uploader/agendador.h"
#include "uploader/cron.h"

using namespace estacao;

namespace {

// "YYYY-MM-DD HH:MM:SS" local, or "nenhum".
std::string proximo(const char* expressao, const std::string& depois) {
  auto e = interpretarCron(expressao);
  EXPECT_TRUE(e) << expressao << ": " << (e ? "" : e.error().texto);
  if (!e) return "?";
  auto t = lerDataHora(depois);
  EXPECT_TRUE(t) << depois;
  auto p = proximoDisparo(*e, *t);
  return p ? textoDataHora(*p) : "nenhum";
}

}  // namespace

TEST(Cron, ProximoDisparo) {
  ComZona z("America/Sao_Paulo");
  struct Caso {
    const char* expressao;
    const char* depois;
    const char* esperado;
  };
  const Caso casos[] = {
      // Every minute; always strictly after t, at second 0.
      {"*/1 * * * *", "2025-03-05 10:00:30", "2025-03-05 10:01:00"},
      {"*/1 * * * *", "2025-03-05 10:01:00", "2025-03-05 10:02:00"},
      {"* * * * *", "2025-03-05 23:59:59", "2025-03-06 00:00:00"},
      // Even minutes, across hour, day and year ends.
      {"*/2 * * * *", "2025-03-05 10:00:30", "2025-03-05 10:02:00"},
      {"*/2 * * * *", "2025-03-05 10:02:00", "2025-03-05 10:04:00"},
      {"*/2 * * * *", "2025-03-05 10:59:00", "2025-03-05 11:00:00"},
      {"*/2 * * * *", "2025-12-31 23:58:00", "2026-01-01 00:00:00"},
      // Five-minute marks.
      {"*/5 * * * *", "2025-03-05 10:00:30", "2025-03-05 10:05:00"},
      {"*/5 * * * *", "2025-03-05 10:55:00", "2025-03-05 11:00:00"},
      {"*/5 * * * *", "2025-03-05 23:57:12", "2025-03-06 00:00:00"},
      // Daily at 03:00, across day, month, leap-day and year ends.
      {"0 3 * * *", "2025-03-05 02:59:59", "2025-03-05 03:00:00"},
      {"0 3 * * *", "2025-03-05 03:00:00", "2025-03-06 03:00:00"},
      {"0 3 * * *", "2025-03-05 10:00:30", "2025-03-06 03:00:00"},
      {"0 3 * * *", "2025-02-28 03:00:01", "2025-03-01 03:00:00"},
      {"0 3 * * *", "2024-02-28 04:00:00", "2024-02-29 03:00:00"},
      {"0 3 * * *", "2025-12-31 03:00:00", "2026-01-01 03:00:00"},
      // Lists, ranges and stepped ranges.
      {"15,45 8-10 * * *", "2025-03-05 10:46:00", "2025-03-06 08:15:00"},
      {"15,45 8-10 * * *", "2025-03-05 08:15:00", "2025-03-05 08:45:00"},
      {"0-30/10 * * * *", "2025-03-05 10:05:00", "2025-03-05 10:10:00"},
      {"0-30/10 * * * *", "2025-03-05 10:31:00", "2025-03-05 11:00:00"},
      {"0 0 1 1-3/2 *", "2025-01-02 00:00:00", "2025-03-01 00:00:00"},
      // Day of month OR day of week when both are restricted (5 June 2025 is
      // a Thursday).
      {"0 0 10 * 5", "2025-06-07 00:00:00", "2025-06-10 00:00:00"},
      {"0 0 10 * 5", "2025-06-10 00:00:00", "2025-06-13 00:00:00"},
      {"0 0 * * 5", "2025-06-07 00:00:00", "2025-06-13 00:00:00"},
      // A field beginning with "*" is unrestricted: both must match (the 1st,
      // 11th, 21st or 31st that is a Friday).
      {"0 0 */10 * 5", "2025-06-01 00:00:00", "2025-07-11 00:00:00"},
      // 7 is Sunday as well as 0.
      {"0 12 * * 7", "2025-06-02 00:00:00", "2025-06-08 12:00:00"},
      {"0 12 * * 0", "2025-06-02 00:00:00", "2025-06-08 12:00:00"},
      {"0 0 29 2 *", "2025-03-01 00:00:00", "2028-02-29 00:00:00"},
      {"0 0 31 2 *", "2025-03-01 00:00:00", "nenhum"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(proximo(c.expressao, c.depois), c.esperado) << c.expressao << " after " << c.depois;
  }
}

TEST(Cron, HorarioDeVeraoNaoTravaNemVoltaAtras) {
  // New York springs forward at 02:00 on 9 March 2025 and falls back at 02:00
  // on 2 November 2025.
  ComZona z("America/New_York");
  EXPECT_EQ(proximo("30 2 * * *", "2025-03-08 03:00:00"), "2025-03-10 02:30:00");  // 02:30 of the 9th does not exist
  EXPECT_EQ(proximo("*/5 * * * *", "2025-03-09 01:58:00"), "2025-03-09 03:00:00");
  EXPECT_EQ(proximo("0 3 * * *", "2025-11-01 03:00:00"), "2025-11-02 03:00:00");
  // Walking every minute through the repeated hour only ever moves forward.
  auto e = interpretarCron("*/1 * * * *");
  ASSERT_TRUE(e);
  Instante t = *lerDataHora("2025-11-02 00:30:00");
  for (int i = 0; i < 180; ++i) {
    auto p = proximoDisparo(*e, t);
    ASSERT_TRUE(p);
    ASSERT_EQ(*p - t, std::chrono::minutes(1)) << textoDataHora(t);
    t = *p;
  }
}

TEST(Cron, ExpressoesInvalidas) {
  const char* invalidas[] = {
      "",           "* * * *",     "* * * * * *", "60 * * * *", "* 24 * * *",    "* * 0 * *",
      "* * * 13 *", "* * * * 8",   "5-1 * * * *", "*/0 * * * *", "a * * * *",    "1,,2 * * * *",
      "5/2 * * * *", "-1 * * * *", "1- * * * *",  "*/ * * * *",  "1,2, * * * *", "0x1 * * * *",
  };
  for (const char* e : invalidas) {
    auto r = interpretarCron(e);
    EXPECT_FALSE(r) << "\"" << e << "\" should not parse";
    if (!r) {
      EXPECT_TRUE(r.error().texto.starts_with("cron: ")) << r.error().texto;
    }
  }
}

namespace {

// A schedule on a simulated clock: each wait jumps the clock to the instant
// asked for, until `horizonte`, where the schedule ends.
struct AgendaSimulada {
  RelogioFixo relogio;
  Instante horizonte;
  std::mutex trava;
  std::vector<std::pair<std::string, Instante>> disparos;
  Agendador agendador;

  AgendaSimulada(Instante inicio, Instante fim)
      : relogio(inicio), horizonte(fim), agendador(relogio, [this](Instante ate) {
          if (ate > horizonte) return false;
          relogio.definir(ate);
          return true;
        }) {}

  Agendador::Tarefa registrar(const std::string& nome) {
    return [this, nome](Instante disparo) {
      std::lock_guard t(trava);
      disparos.emplace_back(nome, disparo);
    };
  }
  size_t quantos() {
    std::lock_guard t(trava);
    return disparos.size();
  }
  std::map<std::string, std::vector<std::string>> porTarefa() {
    std::lock_guard t(trava);
    std::map<std::string, std::vector<std::string>> m;
    for (const auto& [nome, t] : disparos) m[nome].push_back(textoDataHora(t));
    for (auto& [nome, v] : m) std::sort(v.begin(), v.end());
    return m;
  }
};

}  // namespace

TEST(Agendador, PrimeirosDisparosDepoisDeIniciarAs10h00m30s) {
  ComZona z("America/Sao_Paulo");
  AgendaSimulada a(instanteLocal(2025, 3, 5, 10, 0, 30), instanteLocal(2025, 3, 5, 10, 10, 0));
  for (const auto& j : agendaUploader()) ASSERT_TRUE(a.agendador.adicionar(j.expressao, a.registrar(j.nome)));
  a.agendador.iniciar();
  // 10 status runs (10:01..10:10), 5 event runs, 2 sample runs, no retention.
  ASSERT_TRUE(esperarAte([&] { return a.quantos() >= 17; }));
  a.agendador.parar();
  a.agendador.esperarDisparos();
  auto m = a.porTarefa();
  ASSERT_EQ(m["enviarStatus"].size(), 10u);
  EXPECT_EQ(m["enviarStatus"].front(), "2025-03-05 10:01:00");  // nothing at start
  EXPECT_EQ(m["enviarStatus"].back(), "2025-03-05 10:10:00");
  EXPECT_EQ(m["enviarEventos"], (std::vector<std::string>{"2025-03-05 10:02:00", "2025-03-05 10:04:00",
                                                           "2025-03-05 10:06:00", "2025-03-05 10:08:00",
                                                           "2025-03-05 10:10:00"}));
  EXPECT_EQ(m["enviarAmostras"], (std::vector<std::string>{"2025-03-05 10:05:00", "2025-03-05 10:10:00"}));
  EXPECT_EQ(m.count("limpezaRetencao"), 0u);
  EXPECT_EQ(a.quantos(), 17u);
}

TEST(Agendador, RetencaoAs3hJuntoComAsOutras) {
  ComZona z("America/Sao_Paulo");
  AgendaSimulada a(instanteLocal(2025, 3, 5, 2, 59, 10), instanteLocal(2025, 3, 5, 3, 0, 0));
  for (const auto& j : agendaUploader()) ASSERT_TRUE(a.agendador.adicionar(j.expressao, a.registrar(j.nome)));
  a.agendador.iniciar();
  ASSERT_TRUE(esperarAte([&] { return a.quantos() >= 4; }));
  a.agendador.parar();
  a.agendador.esperarDisparos();
  auto m = a.porTarefa();
  for (const char* nome : {"enviarStatus", "enviarEventos", "enviarAmostras", "limpezaRetencao"}) {
    EXPECT_EQ(m[nome], std::vector<std::string>{"2025-03-05 03:00:00"}) << nome;
  }
}

TEST(Agendador, DisparoNaoEsperaExecucaoAnteriorDaMesmaTarefa) {
  ComZona z("America/Sao_Paulo");
  AgendaSimulada a(instanteLocal(2025, 3, 5, 10, 0, 30), instanteLocal(2025, 3, 5, 10, 3, 0));
  std::atomic<int> rodando{0};
  std::atomic<bool> liberar{false};
  std::atomic<int> terminadas{0};
  ASSERT_TRUE(a.agendador.adicionar("* * * * *", [&](Instante) {
    ++rodando;
    while (!liberar) {
      struct timespec ts{0, 5'000'000};
      nanosleep(&ts, nullptr);
    }
    --rodando;
    ++terminadas;
  }));
  a.agendador.iniciar();
  // Three firings (10:01, 10:02, 10:03) all running at once.
  bool juntas = esperarAte([&] { return rodando.load() == 3; });
  liberar = true;
  ASSERT_TRUE(juntas);
  ASSERT_TRUE(esperarAte([&] { return terminadas.load() == 3; }));
}

TEST(Agendador, RecusaExpressaoInvalidaEPararSemIniciar) {
  Agendador a;
  EXPECT_FALSE(a.adicionar("*/2 * * *", [](Instante) {}));
  EXPECT_TRUE(a.adicionar("0 3 * * *", [](Instante) {}));
  a.parar();  // never started: returns at once
}

TEST(Agendador, RelogioRealDisparaNoProximoMinutoCheio) {
  // The default wait on the real clock: the next firing of "* * * * *" comes
  // at second 0 of the next minute, so this waits up to a minute.
  std::atomic<bool> disparou{false};
  Instante disparo{};
  Instante inicio = std::chrono::system_clock::now();
  Agendador a;
  ASSERT_TRUE(a.adicionar("* * * * *", [&](Instante t) {
    disparo = t;
    disparou = true;
  }));
  a.iniciar();
  ASSERT_TRUE(esperarAte([&] { return disparou.load(); }, std::chrono::seconds(75)));
  a.parar();
  a.esperarDisparos();
  EXPECT_GT(disparo, inicio);
  EXPECT_EQ(disparo, std::chrono::floor<std::chrono::minutes>(inicio) + std::chrono::minutes(1));
}
