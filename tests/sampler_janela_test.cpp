// Window arithmetic and the classic generator's boundary rule, on chosen
// instants and in several zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "sampler/classico.h"
#include "estacao/janela.h"
#include "tests/apoio/zona.h"

using namespace estacao;

namespace {
using std::chrono::milliseconds;

// One truncation case: zone, window length in minutes, a local instant on 5 March 2025 with
// milliseconds, and the expected window start as text.
struct CasoJanela {
  const char* zona;
  int minutos;
  int hora, minuto, segundo, ms;
  const char* inicioEsperado;
};

// Windows of up to 59 minutes restart at each hour. With 7, 10:59:59 truncates to 10:56 (8·7),
// 10:55:59 to 10:49, and 11:00 to 11:00. Kolkata and Kathmandu check that alignment follows the
// local hour, not the UTC one.
TEST(Janela, TruncarParaJanela) {
  const CasoJanela casos[] = {
      {"America/Sao_Paulo", 15, 10, 37, 12, 0, "2025-03-05 10:30:00"},
      {"America/Sao_Paulo", 15, 10, 15, 0, 0, "2025-03-05 10:15:00"},    // a window start belongs to its own window
      {"America/Sao_Paulo", 15, 10, 14, 59, 999, "2025-03-05 10:00:00"},
      {"America/Sao_Paulo", 15, 23, 59, 59, 0, "2025-03-05 23:45:00"},
      {"America/Sao_Paulo", 7, 10, 59, 59, 0, "2025-03-05 10:56:00"},
      {"America/Sao_Paulo", 7, 10, 55, 59, 0, "2025-03-05 10:49:00"},
      {"America/Sao_Paulo", 7, 11, 0, 0, 0, "2025-03-05 11:00:00"},
      {"America/Sao_Paulo", 120, 10, 37, 12, 0, "2025-03-05 10:00:00"},  // above 59: the start of the hour
      {"America/Sao_Paulo", 120, 11, 59, 0, 0, "2025-03-05 11:00:00"},
      {"America/Sao_Paulo", 1, 10, 37, 12, 500, "2025-03-05 10:37:00"},
      // Zones whose hours do not start on a whole UTC hour.
      {"Asia/Kolkata", 15, 10, 37, 12, 0, "2025-03-05 10:30:00"},
      {"Asia/Kathmandu", 7, 10, 59, 59, 0, "2025-03-05 10:56:00"},
      {"UTC", 15, 0, 0, 1, 0, "2025-03-05 00:00:00"},
  };
  for (const auto& c : casos) {
    // The zone applies for this iteration only, because both instanteLocal and textoDataHora work
    // in local time.
    ComZona z(c.zona);
    Instante t = instanteLocal(2025, 3, 5, c.hora, c.minuto, c.segundo) + milliseconds(c.ms);
    Instante inicio = truncarParaJanela(t, c.minutos);
    EXPECT_EQ(textoDataHora(inicio), c.inicioEsperado) << c.zona << " N=" << c.minutos << " " << textoDataHora(t);
    // The start is a whole second: no fraction survives.
    EXPECT_EQ(inicio, std::chrono::floor<std::chrono::seconds>(inicio)) << c.zona;
  }
}

TEST(Janela, TextoDaJanelaNoLog) {
  ComZona z("America/Sao_Paulo");
  EXPECT_EQ(textoDiaHoraMinuto(instanteLocal(2025, 3, 5, 9, 5)), "05/03 09:05");
}

// The expected answer of classico::ehFronteira for one local instant and window length.
struct CasoFronteira {
  int minutos;
  int hora, minuto, segundo, ms;
  bool fronteira;
};

// The classic loop treats only the first ten seconds after a window start as a boundary:
// 10:15:09.999 is one, 10:15:10 is not. With 7 minutes, 11:07:04 counts because starts restart at
// 11:00. With 120 minutes, every hour start counts.
TEST(Janela, FronteiraDoAmostradorClassico) {
  ComZona z("America/Sao_Paulo");
  const CasoFronteira casos[] = {
      {15, 10, 15, 3, 0, true},   {15, 10, 15, 0, 0, true},    {15, 10, 15, 9, 999, true},
      {15, 10, 15, 10, 0, false}, {15, 10, 14, 5, 0, false},   {15, 10, 0, 0, 0, true},
      {15, 10, 45, 1, 0, true},   {15, 10, 50, 1, 0, false},   {7, 10, 56, 2, 0, true},
      {7, 10, 57, 2, 0, false},   {7, 11, 0, 4, 0, true},      {7, 11, 7, 4, 0, true},
      {120, 10, 0, 5, 0, true},   {120, 11, 0, 5, 0, true},    {120, 10, 30, 0, 0, false},
      {1, 10, 37, 9, 0, true},    {1, 10, 37, 10, 0, false},
  };
  for (const auto& c : casos) {
    Instante t = instanteLocal(2025, 3, 5, c.hora, c.minuto, c.segundo) + milliseconds(c.ms);
    EXPECT_EQ(classico::ehFronteira(t, c.minutos), c.fronteira) << "N=" << c.minutos << " " << textoDataHora(t);
  }
}
}  // namespace
