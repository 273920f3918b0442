// Data quality: lane-health events to failure intervals, and intervals to
// the windows they flag.
#include <gtest/gtest.h>

#include <map>

#include "collector/saude_faixas.h"
#include "estacao/qualidade.h"

using namespace estacao;

namespace {

// The numbering follows codigo: checks count from 1 and kinds from 0, each in the order the
// collector's codes use.
enum Checagem { semPassagens = 1, tagarela = 2, travado = 3, semVariacao = 4 };
enum Tipo { inicio = 0, continua = 1, fim = 2 };

// Each lane takes 12 codes and each check takes 3. Lane 1, semPassagens, inicio gives 200; lane 8,
// semVariacao, fim gives 200 + 84 + 9 + 2 = 295, the last valid code.
int codigo(int faixa, Checagem c, Tipo t) { return 200 + (faixa - 1) * 12 + (c - 1) * 3 + t; }

// This is midnight of the test day in wall-clock seconds. The dereference assumes the date parses,
// which the SegundosDeParede test checks.
const long long kDia = *segundosParede("2024-05-17");

long long as(const std::string& hhmmss) { return *segundosParede("2024-05-17 " + hhmmss); }

EventoSaude ev(int faixa, Checagem c, Tipo t, const std::string& quando) {
  // A leading "-" counts back from the day's start: "-01:00:00" is 23:00 the day before.
  long long s = quando[0] == '-' ? kDia - (as(quando.substr(1)) - kDia) : as(quando);
  // The event is only a code and a wall-clock second. Lane, check and kind all travel inside the
  // code.
  return {codigo(faixa, c, t), s};
}

// The day's 15-minute windows' boundaries.
std::vector<long long> limites15() {
  std::vector<long long> r;
  // The 97 boundaries make 96 windows, which is the size asserted for each case's marks.
  for (int i = 0; i <= 96; ++i) r.push_back(kDia + i * 900LL);
  return r;
}

std::string hhmm(size_t janela) {
  char t[48];
  // A window index becomes its start time: index 41 gives 41 / 4 = 10 hours and 41 % 4 × 15 = 15
  // minutes, so "10:15".
  std::snprintf(t, sizeof t, "%02zu:%02zu", janela / 4, janela % 4 * 15);
  return t;
}

}  // namespace

// Health events (before the day and during it) × the day's 15-minute windows
// → the windows flagged for the lane, with their states.
TEST(QualidadeFaixas, EventosDeSaudeMarcamAsJanelas) {
  // anteriores are events from before the period and eventos are events inside it. Both go to
  // intervalosDeFalha, and only faixa's marks are compared.
  struct Caso {
    const char* nome;
    std::vector<EventoSaude> anteriores, eventos;
    int faixa;
    long long fimPeriodo;  // where open intervals end
    std::map<std::string, MascaraFalha> esperadas;  // every flagged window, "HH:MM" → states
  };
  // fimDia closes any interval still open at midnight, unless a case ends its period earlier.
  const long long fimDia = kDia + 86400;
  const Caso casos[] = {
      {"chatter within two windows",
       {}, {ev(6, tagarela, inicio, "10:05:00"), ev(6, tagarela, fim, "10:20:00")}, 6, fimDia,
       {{"10:00", kFalhaTagarela}, {"10:15", kFalhaTagarela}}},
      {"begin on a boundary, end on the next: one window (end excluded)",
       {}, {ev(6, semPassagens, inicio, "10:15:00"), ev(6, semPassagens, fim, "10:30:00")}, 6, fimDia,
       {{"10:15", kFalhaSemPassagens}}},
      {"chatter is recorded a minute after it began: the window before its begin is flagged too",
       {}, {ev(6, tagarela, inicio, "10:15:30"), ev(6, tagarela, fim, "10:40:00")}, 6, fimDia,
       {{"10:00", kFalhaTagarela}, {"10:15", kFalhaTagarela}, {"10:30", kFalhaTagarela}}},
      {"locked on is recorded 210 s after it began",
       {}, {ev(6, travado, inicio, "10:33:00"), ev(6, travado, fim, "10:50:00")}, 6, fimDia,
       {{"10:15", kFalhaTravado}, {"10:30", kFalhaTravado}, {"10:45", kFalhaTravado}}},
      {"a still-going whose begin was not seen opens where it is, with no lead",
       {}, {ev(6, tagarela, continua, "10:15:30"), ev(6, tagarela, fim, "10:40:00")}, 6, fimDia,
       {{"10:15", kFalhaTagarela}, {"10:30", kFalhaTagarela}}},
      {"a begin's lead stops at the period's start",
       {}, {ev(6, travado, inicio, "00:01:00"), ev(6, travado, fim, "00:02:00")}, 6, fimDia,
       {{"00:00", kFalhaTravado}}},
      {"another lane's events flag nothing here",
       {}, {ev(6, tagarela, inicio, "10:05:00"), ev(6, tagarela, fim, "10:20:00")}, 5, fimDia, {}},
      {"begin and end in the same second: that second's window",
       {}, {ev(2, semVariacao, inicio, "12:15:00"), ev(2, semVariacao, fim, "12:15:00")}, 2, fimDia,
       {{"12:15", kFalhaSemVariacao}}},
      {"two states in one window",
       {}, {ev(3, semPassagens, fim, "10:05:00"), ev(3, tagarela, inicio, "10:10:00"), ev(3, tagarela, fim, "10:12:00")},
       3, fimDia,
       // The silence's begin is unknown: it ran from the day's start.
       [] {
         // The end at 10:05 has no begin, so the silence covers windows 0 to 39 (00:00 to 09:45).
         // Window 40 (10:00) also holds the chatter from 10:10 to 10:12.
         std::map<std::string, MascaraFalha> m;
         for (size_t j = 0; j < 40; ++j) m[hhmm(j)] = kFalhaSemPassagens;
         m["10:00"] = kFalhaSemPassagens | kFalhaTagarela;
         return m;
       }()},
      {"a begin before the day still open: every window up to the period's end",
       {ev(1, semVariacao, inicio, "-01:00:00")}, {}, 1, kDia + 3600,
       {{"00:00", kFalhaSemVariacao}, {"00:15", kFalhaSemVariacao}, {"00:30", kFalhaSemVariacao}, {"00:45", kFalhaSemVariacao}}},
      {"a failure that began and ended before the day: nothing",
       {ev(1, semVariacao, inicio, "-03:00:00"), ev(1, semVariacao, fim, "-01:00:00")}, {}, 1, fimDia, {}},
      {"a still-going before the day, its begin older: failing at the start until its end",
       {ev(4, travado, continua, "-00:30:00")}, {ev(4, travado, fim, "00:20:00")}, 4, fimDia,
       {{"00:00", kFalhaTravado}, {"00:15", kFalhaTravado}}},
      {"begin and end at the same second before the day: still failing (flag rather than trust)",
       {ev(5, tagarela, fim, "-00:10:00"), ev(5, tagarela, inicio, "-00:10:00")}, {ev(5, tagarela, fim, "00:05:00")}, 5,
       fimDia, {{"00:00", kFalhaTagarela}}},
      {"a still-going whose begin was not seen opens the interval",
       {}, {ev(7, semPassagens, continua, "10:00:00"), ev(7, semPassagens, fim, "11:00:00")}, 7, fimDia,
       {{"10:00", kFalhaSemPassagens}, {"10:15", kFalhaSemPassagens}, {"10:30", kFalhaSemPassagens}, {"10:45", kFalhaSemPassagens}}},
      {"an end after an earlier end (no begin between): nothing more",
       {ev(8, tagarela, fim, "-02:00:00")}, {ev(8, tagarela, fim, "09:00:00")}, 8, fimDia, {}},
      {"open at the period's end: up to it only",
       {}, {ev(6, tagarela, inicio, "23:50:00")}, 6, fimDia, {{"23:45", kFalhaTagarela}}},
      {"begin, still-going, end: one interval",
       {}, {ev(6, tagarela, inicio, "08:14:59"), ev(6, tagarela, continua, "09:14:59"), ev(6, tagarela, fim, "09:15:00")},
       6, fimDia,
       {{"08:00", kFalhaTagarela}, {"08:15", kFalhaTagarela}, {"08:30", kFalhaTagarela}, {"08:45", kFalhaTagarela},
        {"09:00", kFalhaTagarela}}},
      {"lane 1's first code and lane 8's last code",
       {}, {ev(1, semPassagens, inicio, "01:00:00"), ev(8, semVariacao, fim, "00:10:00")}, 8, fimDia,
       {{"00:00", kFalhaSemVariacao}}},
  };
  // Each case runs the whole path: events become intervals for the period, and intervals become
  // marks for the day's windows on one lane.
  for (const Caso& c : casos) {
    auto intervalos = intervalosDeFalha(c.anteriores, c.eventos, kDia, c.fimPeriodo);
    auto marcas = falhasPorJanela(intervalos, c.faixa, limites15());
    // Every window gets a mark, zero when clear, so the count matches the 96 windows whatever the
    // events are.
    ASSERT_EQ(marcas.size(), 96u) << c.nome;
    std::map<std::string, MascaraFalha> obtidas;
    for (size_t j = 0; j < marcas.size(); ++j) {
      // Only nonzero masks go into the map, so comparing whole maps also catches a window flagged
      // where nothing was expected.
      if (marcas[j]) obtidas[hhmm(j)] = marcas[j];
      // The single-window form agrees with the list.
      EXPECT_EQ(falhasNaJanela(intervalos, c.faixa, kDia + 900LL * static_cast<long long>(j),
                               kDia + 900LL * static_cast<long long>(j + 1)),
                marcas[j])
          << c.nome << " " << hhmm(j);
    }
    // A single map comparison checks both which windows are flagged and the exact states in each
    // one.
    EXPECT_EQ(obtidas, c.esperadas) << c.nome;
  }
}

// Windows of N minutes aligned to the hour, as the samplers cut them: with an
// N that does not divide 60 the hour's last window is shorter, and the next
// hour starts afresh.
TEST(QualidadeFaixas, MarcadorUsaAsJanelasDoAmostrador) {
  // One interval on lane 2, from 10:56:30 to 10:59:00, is shared by every case below. Only the
  // window length changes.
  auto intervalos = intervalosDeFalha({}, {ev(2, semVariacao, inicio, "10:56:30"), ev(2, semVariacao, fim, "10:59:00")},
                                      kDia, kDia + 86400);
  struct Caso {
    int minutos;
    std::string instante;
    MascaraFalha esperada;
  } casos[] = {
      {7, "10:56:00", kFalhaSemVariacao},  // window 10:56-11:00
      {7, "10:55:59", 0},                  // window 10:49-10:56
      {7, "11:00:00", 0},                  // the next hour's first window
      {15, "10:45:00", kFalhaSemVariacao},
      {15, "10:44:59", 0},
      {1, "10:56:59", kFalhaSemVariacao},
      {1, "10:59:00", 0},
      {60, "10:00:00", kFalhaSemVariacao},
      {90, "10:00:00", kFalhaSemVariacao},  // above 60: the hour
  };
  for (const auto& c : casos) {
    // A new marker is built for each case, so its remembered window always starts empty.
    MarcadorFalhas m(intervalos, c.minutos);
    EXPECT_EQ(m.naJanelaDe(2, as(c.instante)), c.esperada) << c.minutos << " " << c.instante;
    // Lane 3 has no interval, so it stays clear in every window length.
    EXPECT_EQ(m.naJanelaDe(3, as(c.instante)), 0) << c.minutos << " " << c.instante;
    // Asked again (the remembered window), the same answer.
    EXPECT_EQ(m.naJanelaDe(2, as(c.instante)), c.esperada) << c.minutos << " " << c.instante;
  }
}

// The codes the collector writes for every lane, state and kind read back as
// that lane, state and kind.
TEST(QualidadeFaixas, CodigosDoColetorLidosDeVolta) {
  // Each collector state pairs with the mask bit the reader must return for it.
  const std::pair<EstadoFaixa, MascaraFalha> estados[] = {{EstadoFaixa::semPassagens, kFalhaSemPassagens},
                                                          {EstadoFaixa::tagarela, kFalhaTagarela},
                                                          {EstadoFaixa::travado, kFalhaTravado},
                                                          {EstadoFaixa::semVariacao, kFalhaSemVariacao}};
  // The collector's repeticao comes back as kind 1, the same number that continua has in this
  // file's codigo.
  const std::pair<TipoMudanca, int> tipos[] = {{TipoMudanca::inicio, 0}, {TipoMudanca::repeticao, 1}, {TipoMudanca::fim, 2}};
  // Lanes 1 to 8 times 4 states times 3 kinds cover all 96 codes from 200 to 295.
  for (int faixa = 1; faixa <= 8; ++faixa) {
    for (auto [estado, bit] : estados) {
      for (auto [tipo, numero] : tipos) {
        // The empty braces leave the change's last field at its default. The code depends only on
        // lane, state and kind.
        int c = codigoEventoSaude(MudancaSaude{faixa, estado, tipo, {}});
        auto s = lerEventoSaude(c);
        ASSERT_TRUE(s) << c;
        EXPECT_EQ(s->faixa, faixa) << c;
        EXPECT_EQ(s->estado, bit) << c;
        EXPECT_EQ(s->tipo, numero) << c;
        EXPECT_EQ(textoFalhas(s->estado), textoEstadoFaixa(estado)) << c;
      }
    }
  }
  // These values fall outside 200 to 295, or just past either end (199 and 296), so none of them
  // reads as an event.
  for (int c : {0, 9, 101, 199, 296, 300}) EXPECT_FALSE(lerEventoSaude(c)) << c;
  // The text follows the bit order, not the order of the OR, and states are joined with ", ".
  EXPECT_EQ(textoFalhas(kFalhaTagarela | kFalhaSemPassagens), "sem passagens, tagarela");
  EXPECT_EQ(textoFalhas(0), "");
}

// The seconds count as UTC with no zone applied: the epoch's own text gives 0, and one day later
// gives 86400.
TEST(QualidadeFaixas, SegundosDeParede) {
  EXPECT_EQ(segundosParede("1970-01-01 00:00:00"), 0);
  EXPECT_EQ(segundosParede("1970-01-02"), 86400);
  // The 2024 gap spans February 29, the 2023 gap does not.
  EXPECT_EQ(*segundosParede("2024-03-01") - *segundosParede("2024-02-28"), 2 * 86400);  // leap year
  EXPECT_EQ(*segundosParede("2023-03-01") - *segundosParede("2023-02-28"), 86400);
  // These texts round-trip, including a second past the 32-bit time_t range and 2100, which is not
  // a leap year.
  for (std::string t : {"2024-05-17 10:05:09", "2000-02-29 23:59:59", "1999-12-31 00:00:00", "2038-01-19 03:14:08",
                        "2100-03-01 12:00:00"}) {
    auto s = segundosParede(t);
    ASSERT_TRUE(s) << t;
    EXPECT_EQ(textoSegundosParede(*s), t);
  }
  // Each text is refused: empty, a "T" separator, month 13, hour 24, a one-digit day, or letters.
  for (std::string t : {"", "2024-05-17T10:00:00", "2024-13-01", "2024-05-17 24:00:00", "2024-05-1", "abcd-ef-gh"}) {
    EXPECT_FALSE(segundosParede(t)) << t;
  }
}
