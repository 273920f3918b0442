// Data quality: when a lane's loops were failing, as the collector's lane
// health recorded it, and which windows of counts that touches.
//
// The collector records each lane's failure states as events (codes 200 to
// 295: 200 + (lane − 1) × 12 + (check − 1) × 3 + kind, checks "sem
// passagens", "tagarela", "travado", "sem variação", kinds begin, still going
// (hourly) and end). A failure interval runs from a begin to the next end of
// the same lane and check. A lane that was in a failure state for any part
// of a window is flagged for that whole window: its counts there are not
// trustworthy (a chattering loop's phantom vehicles come before the chatter
// is confirmed, a silent loop's zero is no measure), so totals leave the lane
// out for that window.
//
// Times here are wall-clock seconds: the local date and time read as if it
// were UTC (seconds since 1970-01-01 00:00:00 of the local calendar), so
// windows aligned to the local hour are plain arithmetic and no zone rule
// applies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/banco.h"

namespace estacao {

// The failure states, one bit each (a window may see several).
enum BitFalha : std::uint8_t {
  kFalhaSemPassagens = 1,
  kFalhaTagarela = 2,
  kFalhaTravado = 4,
  kFalhaSemVariacao = 8,
};
using MascaraFalha = std::uint8_t;

// "sem passagens", "tagarela", "travado", "sem variação" joined by ", " in
// that order; "" for no failure.
std::string textoFalhas(MascaraFalha m);
// The texts of the states in `m`, in the same order.
std::vector<std::string> listaFalhas(MascaraFalha m);

// A lane-health event as stored: code and wall-clock second.
struct EventoSaude {
  int codigo = 0;
  long long quando = 0;
};

// What a health event code says; nullopt for codes outside 200 to 295.
struct SentidoEventoSaude {
  int faixa = 0;        // 1 to 8
  MascaraFalha estado;  // one bit
  int tipo = 0;         // 0 begin, 1 still going, 2 end
};
std::optional<SentidoEventoSaude> lerEventoSaude(int codigo);

// One failure interval: [inicio, fim) in wall-clock seconds.
struct IntervaloFalha {
  int faixa = 0;
  MascaraFalha estado = 0;
  long long inicio = 0;
  long long fim = 0;
};

// The failure intervals within [inicio, fim), from
//  - `anteriores`: for each code, its newest event before `inicio` (at most
//    one per code; a begin or still-going newer than the end of the same
//    lane and check means the failure was going on at `inicio`);
//  - `eventos`: the health events in [inicio, fim), in the order stored.
// A begin (or a still-going whose begin was not seen) opens an interval, an
// end closes it. The collector records a begin only once the rule has held
// for a while, so a begin's interval starts that long before it (with the
// collector's default thresholds): chatter two 30-second bins (60 s), locked
// on four bins judged three bins late (210 s); the other states from the
// begin itself. one still open at `fim` ends there. An end whose begin is
// unknown (no earlier event of that lane and check at all, e.g. after the
// events were cleared) closes an interval from `inicio`. Intervals come out
// ordered by lane, then start.
std::vector<IntervaloFalha> intervalosDeFalha(const std::vector<EventoSaude>& anteriores,
                                              const std::vector<EventoSaude>& eventos, long long inicio, long long fim);

// The failure states of `faixa` in each of the windows whose boundaries are
// `limites` (n + 1 increasing wall-clock seconds give n windows, window j
// being [limites[j], limites[j + 1])). An interval touches a window when they
// overlap by any time; an interval of no length touches the window holding
// its instant.
std::vector<MascaraFalha> falhasPorJanela(const std::vector<IntervaloFalha>& intervalos, int faixa,
                                          const std::vector<long long>& limites);

// The failure states of `faixa` in the window [inicio, fim).
MascaraFalha falhasNaJanela(const std::vector<IntervaloFalha>& intervalos, int faixa, long long inicio, long long fim);

// The failure states of the sampling window (N minutes, aligned to the hour,
// as the samplers cut them) that holds an instant, for rows read in time
// order (an export): each lane's last window is remembered, so a run of rows
// in one window costs one lookup.
class MarcadorFalhas {
 public:
  MarcadorFalhas(std::vector<IntervaloFalha> intervalos, int minutos);
  // `segundos`: wall-clock seconds of the instant.
  MascaraFalha naJanelaDe(int faixa, long long segundos);

 private:
  std::vector<IntervaloFalha> intervalos_;
  int minutos_;
  std::vector<std::pair<long long, MascaraFalha>> ultima_;  // per lane: window start, states
};

// Wall-clock seconds of "YYYY-MM-DD HH:MM:SS" (or "YYYY-MM-DD"); nullopt when
// the text is not of that form.
std::optional<long long> segundosParede(std::string_view texto);
// "YYYY-MM-DD HH:MM:SS" of wall-clock seconds.
std::string textoSegundosParede(long long s);

// The failure intervals within [inicio, fim) ("YYYY-MM-DD HH:MM:SS", `fim`
// excluded) read from `eventos_sistema`. Fails when a read fails.
Resultado<std::vector<IntervaloFalha>> lerIntervalosFalha(Banco& banco, const std::string& inicio,
                                                         const std::string& fim);

}  // namespace estacao
