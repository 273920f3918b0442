/*
 * Checks textoDuracao against a table of durations: the largest unit that fits, a fraction without
 * trailing zeros, minutes and hours once reached, a leading minus for negatives, and both
 * nanosecond extremes.
 */
#include "web/http/duracao.h"

#include <gtest/gtest.h>

using namespace estacao;

using namespace std::chrono;

TEST(TextoDuracao, MaiorUnidadeComParteInteiraEFracaoSemZeros) {
  struct Caso {
    nanoseconds d;
    const char* esperado;
  };
  // Below minutes, zero lower units are kept: 3600s reads "1h0m0s", and 62500ms splits into 1
  // minute and 2.5 seconds.
  const Caso casos[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {850ns, "850ns"},
      {999ns, "999ns"},
      {1us, "1µs"},
      {1100ns, "1.1µs"},
      {12500ns, "12.5µs"},
      {999999ns, "999.999µs"},
      {1ms, "1ms"},
      {1234500ns, "1.2345ms"},
      {1000001ns, "1.000001ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {2500ms, "2.5s"},
      {1000000001ns, "1.000000001s"},
      {59s, "59s"},
      {60s, "1m0s"},
      {62500ms, "1m2.5s"},
      {3599s, "59m59s"},
      {3600s, "1h0m0s"},
      {hours(26) + 3min + 4ms, "26h3m0.004s"},
      {-1500us, "-1.5ms"},
      {-2s, "-2s"},
      {nanoseconds::min(), "-2562047h47m16.854775808s"},
      {nanoseconds::max(), "2562047h47m16.854775807s"},
  };
  for (const auto& c : casos) EXPECT_EQ(textoDuracao(c.d), c.esperado) << c.d.count() << "ns";
}
