/*
 * Checks the time helpers: instants built in a zone set for the test, their RFC 3339 and
 * "YYYY-MM-DD HH:MM:SS" texts, reading that text back, and a clock that returns only the instant
 * it is given.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "common/tempo.h"
#include "tests/apoio/zona.h"

using namespace estacao;

TEST(Tempo, RFC3339ComDeslocamentoLocal) {
  ComZona z("America/Sao_Paulo");
  Instante t = instanteLocal(2025, 3, 5, 10, 0, 0);
  EXPECT_EQ(textoRFC3339(t), "2025-03-05T10:00:00-03:00");
  // Fractional seconds keep only their significant digits: 120 ms gives ".12", and a single
  // nanosecond gives all nine digits.
  EXPECT_EQ(textoRFC3339(t + std::chrono::milliseconds(120)), "2025-03-05T10:00:00.12-03:00");
  EXPECT_EQ(textoRFC3339(t + std::chrono::nanoseconds(1)), "2025-03-05T10:00:00.000000001-03:00");
  EXPECT_EQ(textoDataHora(t), "2025-03-05 10:00:00");
}

TEST(Tempo, RFC3339EmUTCUsaZ) {
  ComZona z("UTC");
  EXPECT_EQ(textoRFC3339(instanteLocal(2024, 5, 17, 14, 3, 9)), "2024-05-17T14:03:09Z");
}

TEST(Tempo, RFC3339ComDeslocamentoDeMeiaHora) {
  ComZona z("Asia/Kolkata");
  EXPECT_EQ(textoRFC3339(instanteLocal(2024, 5, 17, 14, 3, 9)), "2024-05-17T14:03:09+05:30");
}

TEST(Tempo, LeituraDeDataHora) {
  ComZona z("America/Sao_Paulo");
  auto t = lerDataHora("2024-02-29 23:59:58");
  ASSERT_TRUE(t);
  EXPECT_EQ(textoDataHora(*t), "2024-02-29 23:59:58");
  EXPECT_TRUE(lerDataHora("2024-02-29 23:59:58.5"));
  EXPECT_FALSE(lerDataHora("ontem"));
  EXPECT_FALSE(lerDataHora("2024-02-29"));
  // Past 2038: read where time_t holds it (amd64), refused where it does not
  // (the armhf board's 32-bit time_t), never taken as 1969.
  auto longe = lerDataHora("2099-12-31 23:59:59");
  // The branch is picked at compile time, so each build checks only the behaviour its own time_t
  // width allows.
  if constexpr (sizeof(std::time_t) >= 8) {
    ASSERT_TRUE(longe);
    EXPECT_EQ(textoDataHora(*longe), "2099-12-31 23:59:59");
  } else {
    EXPECT_FALSE(longe);
  }
  // The last second of 2037 fits a 32-bit time_t, so it must read back on every build.
  auto limite = lerDataHora("2037-12-31 23:59:59");
  ASSERT_TRUE(limite);
  EXPECT_EQ(textoDataHora(*limite), "2037-12-31 23:59:59");
}

TEST(Tempo, RelogioFixo) {
  Instante t = instanteLocal(2025, 1, 1, 0, 0, 0);
  // The fixed clock returns the same instant on every call until definir replaces it.
  RelogioFixo r(t);
  EXPECT_EQ(r.agora(), t);
  r.definir(t + std::chrono::seconds(5));
  EXPECT_EQ(r.agora(), t + std::chrono::seconds(5));
}
