/*
 * Rebuilds, from the collector's health events, the spans in which each lane failed each of four
 * checks, and answers which checks failed in a given window. One integer code packs lane, check
 * and kind (begin, still going, end). Times are wall-clock seconds counted as if the local
 * date-time were UTC, matching what the queries compute in SQL. lerIntervalosFalha reads the
 * newest event of each code before the period plus every event inside it, and intervalosDeFalha
 * turns them into intervals. Those intervals feed falhasNaJanela, falhasPorJanela or a
 * MarcadorFalhas, which caches one window per lane.
 */
#include "estacao/qualidade.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "estacao/faixas.h"

namespace estacao {

namespace {

// Code layout: 200 + (lane − 1) × 12 + check × 3 + kind, giving 96 codes from 200 to 295.
constexpr int kPrimeiroCodigoSaude = 200;
constexpr int kChecagens = 4;
// Indexed by the check's bit position in a MascaraFalha.
constexpr const char* kTextos[kChecagens] = {"sem passagens", "tagarela", "travado", "sem variação"};

// The health events: codes of lanes 1 to 8. Newest of each code before the
// period (one index lookup per code on idx_eventos_codigo), then the period's
// own, in the order stored.
constexpr std::string_view kUltimosEventosSaudeAntes =
    "SELECT codigo_evento, TIMESTAMPDIFF(SECOND, '1970-01-01 00:00:00', MAX(data_hora_registro)) "
    "FROM eventos_sistema WHERE codigo_evento BETWEEN ? AND ? AND data_hora_registro < ? GROUP BY codigo_evento";
// Ordering by time, then id, replays same-second events in the order they were stored.
constexpr std::string_view kEventosSaudeDoPeriodo =
    "SELECT codigo_evento, TIMESTAMPDIFF(SECOND, '1970-01-01 00:00:00', data_hora_registro) "
    "FROM eventos_sistema WHERE codigo_evento BETWEEN ? AND ? AND data_hora_registro >= ? AND data_hora_registro < ? "
    "ORDER BY data_hora_registro, id";

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long diasDesdeEpoca(long long a, unsigned m, unsigned d) {
  // Counting years from March puts 29 February at a year's end; January and February belong to the
  // previous year.
  a -= m <= 2;
  // Floor division, so years before 0 fall into the previous 400-year era.
  const long long era = (a >= 0 ? a : a - 399) / 400;
  const unsigned ano = static_cast<unsigned>(a - era * 400);
  // Day of the year counted from 1 March: 1 March gives 0 and 1 January gives 306.
  const unsigned diaAno = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned diaEra = ano * 365 + ano / 4 - ano / 100 + diaAno;
  // The offset aligns day 0 with 1970-01-01, so diasDesdeEpoca(1970, 1, 1) is 0.
  return era * 146097 + static_cast<long long>(diaEra) - 719468;
}

// How long a state had held when the collector recorded its begin, with its
// default thresholds (collector/saude_faixas.h): chatter is found over two
// 30 s bins; locked-on over four bins judged three bins late.
long long antecedencia(MascaraFalha estado) {
  // Chatter is recorded 60 s after it started, locked-on 210 s after; any other check is not
  // backdated.
  if (estado == kFalhaTagarela) return 2 * 30;
  if (estado == kFalhaTravado) return (4 + 3) * 30;
  return 0;
}

}  // namespace

// Bit i names check i; bits above the fourth are ignored.
std::vector<std::string> listaFalhas(MascaraFalha m) {
  std::vector<std::string> r;
  for (int i = 0; i < kChecagens; ++i) {
    if (m & (1 << i)) r.emplace_back(kTextos[i]);
  }
  return r;
}

std::string textoFalhas(MascaraFalha m) {
  std::string r;
  // Joined with ", ", e.g. mask 5 gives "sem passagens, travado".
  for (const auto& t : listaFalhas(m)) r += (r.empty() ? "" : ", ") + t;
  return r;
}

std::optional<SentidoEventoSaude> lerEventoSaude(int codigo) {
  int k = codigo - kPrimeiroCodigoSaude;
  if (k < 0 || k >= kFaixasPlaca * kChecagens * 3) return std::nullopt;
  // Code 229, for example, gives k = 29: lane 29 / 12 + 1 = 3, check 29 % 12 / 3 = 1 (bit 2,
  // chatter), kind 29 % 3 = 2 (end).
  return SentidoEventoSaude{k / 12 + 1, static_cast<MascaraFalha>(1 << (k % 12 / 3)), k % 3};
}

std::vector<IntervaloFalha> intervalosDeFalha(const std::vector<EventoSaude>& anteriores,
                                              const std::vector<EventoSaude>& eventos, long long inicio, long long fim) {
  // State of one lane and check while events are replayed.
  struct Situacao {
    bool conhecida = false;  // some event of this lane and check was seen
    bool aberta = false;
    long long desde = 0;
    long long ultimo = 0;    // time of the newest earlier event
    int tipoUltimo = -1;
  };
  // Row f holds lane f + 1, column c the check with bit 1 << c.
  std::array<std::array<Situacao, kChecagens>, kFaixasPlaca> s{};
  // Position of the single set bit; lerEventoSaude always yields exactly one.
  auto indice = [](MascaraFalha bit) {
    int i = 0;
    while (!(bit & (1 << i))) ++i;
    return i;
  };
  // Before the period: the newest of the lane and check's three codes says
  // whether it was failing; at the same second a begin or still-going wins
  // (the window is flagged rather than trusted).
  for (const EventoSaude& e : anteriores) {
    auto sentido = lerEventoSaude(e.codigo);
    if (!sentido) continue;
    Situacao& x = s[static_cast<size_t>(sentido->faixa - 1)][static_cast<size_t>(indice(sentido->estado))];
    // A later time replaces the state; at an equal time only a begin or still-going replaces it,
    // so an end never hides one from the same second.
    bool maisNovo = !x.conhecida || e.quando > x.ultimo || (e.quando == x.ultimo && sentido->tipo != 2);
    if (!maisNovo) continue;
    x.conhecida = true;
    x.ultimo = e.quando;
    x.tipoUltimo = sentido->tipo;
  }
  for (auto& faixa : s) {
    for (auto& x : faixa) {
      // A check is failing at the period's start when its newest earlier event is not an end; any
      // open span is taken to run from the start.
      x.aberta = x.conhecida && x.tipoUltimo != 2;
      x.desde = inicio;
    }
  }
  std::vector<IntervaloFalha> r;
  for (const EventoSaude& e : eventos) {
    auto sentido = lerEventoSaude(e.codigo);
    if (!sentido) continue;
    Situacao& x = s[static_cast<size_t>(sentido->faixa - 1)][static_cast<size_t>(indice(sentido->estado))];
    // Clamping keeps every span edge inside [inicio, fim].
    long long t = std::clamp(e.quando, inicio, fim);
    if (sentido->tipo == 2) {
      // An end closes the open span. An end with nothing known before it means the check was
      // failing since the period began; an end while already closed adds nothing.
      if (x.aberta) r.push_back({sentido->faixa, sentido->estado, x.desde, t});
      else if (!x.conhecida) r.push_back({sentido->faixa, sentido->estado, inicio, t});
      x.aberta = false;
    } else if (!x.aberta) {
      x.aberta = true;
      // A begin is moved back by the detection delay but not before the period, e.g. locked-on
      // recorded 100 s in still starts at inicio; a still-going opens at its own time.
      x.desde = sentido->tipo == 0 ? std::max(inicio, t - antecedencia(sentido->estado)) : t;
    }
    x.conhecida = true;
  }
  for (int f = 0; f < kFaixasPlaca; ++f) {
    for (int c = 0; c < kChecagens; ++c) {
      const Situacao& x = s[static_cast<size_t>(f)][static_cast<size_t>(c)];
      // Spans still open when the events run out last until the period's end.
      if (x.aberta) r.push_back({f + 1, static_cast<MascaraFalha>(1 << c), x.desde, fim});
    }
  }
  // stable_sort keeps spans that share lane and start in their creation order.
  std::stable_sort(r.begin(), r.end(), [](const IntervaloFalha& a, const IntervaloFalha& b) {
    return a.faixa != b.faixa ? a.faixa < b.faixa : a.inicio < b.inicio;
  });
  return r;
}

MascaraFalha falhasNaJanela(const std::vector<IntervaloFalha>& intervalos, int faixa, long long inicio, long long fim) {
  MascaraFalha m = 0;
  for (const IntervaloFalha& i : intervalos) {
    if (i.faixa != faixa) continue;
    // A span with equal ends is widened to one second, e.g. [1000, 1000] counts as [1000, 1001).
    long long fimI = std::max(i.fim, i.inicio + 1);  // an instant covers its own second
    // Half-open overlap: the span must start before the window ends and end after it starts.
    if (i.inicio < fim && fimI > inicio) m |= i.estado;
  }
  return m;
}

std::vector<MascaraFalha> falhasPorJanela(const std::vector<IntervaloFalha>& intervalos, int faixa,
                                          const std::vector<long long>& limites) {
  // n boundaries make n − 1 windows; fewer than two boundaries give none.
  std::vector<MascaraFalha> r(limites.empty() ? 0 : limites.size() - 1, 0);
  if (r.empty()) return r;
  for (const IntervaloFalha& i : intervalos) {
    if (i.faixa != faixa) continue;
    long long fimI = std::max(i.fim, i.inicio + 1);
    // First window whose end lies after the interval's start, then on while
    // windows start before the interval's end.
    auto j = static_cast<size_t>(std::upper_bound(limites.begin() + 1, limites.end(), i.inicio) - limites.begin() - 1);
    // Every window that starts before the span's widened end gets its bits.
    for (; j < r.size() && limites[j] < fimI; ++j) r[j] |= i.estado;
  }
  return r;
}

MarcadorFalhas::MarcadorFalhas(std::vector<IntervaloFalha> intervalos, int minutos)
    : intervalos_(std::move(intervalos)),
      minutos_(std::clamp(minutos, 1, 60)),
      ultima_(kFaixasPlaca + 1, {std::numeric_limits<long long>::min(), 0}) {}

MascaraFalha MarcadorFalhas::naJanelaDe(int faixa, long long segundos) {
  if (faixa < 1 || faixa > kFaixasPlaca || intervalos_.empty()) return 0;
  // Floors to the hour for negative seconds too: -1 gives (-1 + 3600) % 3600 = 3599, so hora =
  // -3600.
  const long long hora = segundos - (segundos % 3600 + 3600) % 3600;
  // With 15 minutes and segundos = hora + 1250: 1250 / 60 = 20, 20 / 15 × 15 = 15, so inicio =
  // hora + 900.
  const long long inicio = hora + (segundos - hora) / 60 / minutos_ * minutos_ * 60;
  // A length that does not divide 60 leaves a short last window cut at the hour's end, e.g. 56 to
  // 60 minutes for 7.
  const long long fim = std::min(inicio + minutos_ * 60LL, hora + 3600);
  auto& u = ultima_[static_cast<size_t>(faixa)];
  // Consecutive calls for the same lane and window reuse the mask instead of rescanning every
  // interval.
  if (u.first != inicio) u = {inicio, falhasNaJanela(intervalos_, faixa, inicio, fim)};
  return u.second;
}

// Parses a wall-clock text into seconds as if it were UTC, the same scale that TIMESTAMPDIFF from
// 1970 gives in the queries.
std::optional<long long> segundosParede(std::string_view t) {
  auto dig = [&](size_t de, size_t n) -> std::optional<int> {
    int v = 0;
    for (size_t i = de; i < de + n; ++i) {
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  // 10 characters is a date alone (midnight), 19 is a date and time.
  if (t.size() != 10 && t.size() != 19) return std::nullopt;
  if (t[4] != '-' || t[7] != '-') return std::nullopt;
  // dig accepts digits only, so signs and spaces are rejected.
  auto a = dig(0, 4), m = dig(5, 2), d = dig(8, 2);
  if (!a || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  int h = 0, mi = 0, s = 0;
  if (t.size() == 19) {
    if (t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
    auto hh = dig(11, 2), mm = dig(14, 2), ss = dig(17, 2);
    if (!hh || !mm || !ss || *hh > 23 || *mm > 59 || *ss > 59) return std::nullopt;
    h = *hh, mi = *mm, s = *ss;
  }
  return diasDesdeEpoca(*a, static_cast<unsigned>(*m), static_cast<unsigned>(*d)) * 86400 + h * 3600 + mi * 60 + s;
}

std::string textoSegundosParede(long long s) {
  // Floor division for times before 1970: -1 gives day -1 with 86399 s left, i.e. "1969-12-31
  // 23:59:59".
  long long dias = s >= 0 ? s / 86400 : (s - 86399) / 86400;
  long long resto = s - dias * 86400;
  // Inverse of diasDesdeEpoca (H. Hinnant's civil_from_days).
  long long z = dias + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned diaEra = static_cast<unsigned>(z - era * 146097);
  const unsigned anoEra = (diaEra - diaEra / 1460 + diaEra / 36524 - diaEra / 146096) / 365;
  const unsigned diaAno = diaEra - (365 * anoEra + anoEra / 4 - anoEra / 100);
  const unsigned mp = (5 * diaAno + 2) / 153;
  const unsigned d = diaAno - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const long long a = static_cast<long long>(anoEra) + era * 400 + (m <= 2);
  char t[96];
  // The 96-byte buffer holds the widest year a long long can carry.
  std::snprintf(t, sizeof t, "%04lld-%02u-%02u %02lld:%02lld:%02lld", a, m, d, resto / 3600, resto % 3600 / 60,
                resto % 60);
  return t;
}

Resultado<std::vector<IntervaloFalha>> lerIntervalosFalha(Banco& banco, const std::string& inicio,
                                                         const std::string& fim) {
  // The same texts go to the queries as parameters, so both sides compare the same wall-clock
  // values.
  auto a = segundosParede(inicio), b = segundosParede(fim);
  if (!a || !b) return falha("período inválido: " + inicio + " a " + fim);
  // Codes 200 to 295, every health code of every lane.
  const long long primeiro = kPrimeiroCodigoSaude, ultimo = kPrimeiroCodigoSaude + kFaixasPlaca * kChecagens * 3 - 1;
  std::vector<EventoSaude> anteriores, eventos;
  // Returns a row callback that appends to the given vector; rows with a NULL code or time are
  // skipped.
  auto ler = [](std::vector<EventoSaude>& destino) {
    return [&destino](const Linha& l) {
      auto codigo = l.inteiro(0);
      auto quando = l.inteiro64(1);
      if (codigo && quando) destino.push_back({*codigo, *quando});
    };
  };
  // Per code, only the newest event before the period is needed to know whether a check was
  // already failing.
  auto r = banco.consultar(kUltimosEventosSaudeAntes, {primeiro, ultimo, inicio}, ler(anteriores));
  if (!r) return std::unexpected(r.error());
  r = banco.consultar(kEventosSaudeDoPeriodo, {primeiro, ultimo, inicio, fim}, ler(eventos));
  if (!r) return std::unexpected(r.error());
  // Spans are built on the same second scale the queries produced, with no time zone conversion.
  return intervalosDeFalha(anteriores, eventos, *a, *b);
}

}  // namespace estacao
