/*
 * Converts between system_clock instants and local-time texts and fields. tmLocal breaks an
 * instant into local fields using the process's time zone, and each text formatter builds on it.
 * The reverse direction fills a std::tm with tm_isdst = -1 and hands it to mktime. The system
 * clock is one static instance behind the Relogio interface.
 */
#include "common/tempo.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace estacao {

namespace {
class RelogioDoSistema : public Relogio {
 public:
  Instante agora() const override { return std::chrono::system_clock::now(); }
};
}  // namespace

const Relogio& relogioSistema() {
  static const RelogioDoSistema relogio;
  return relogio;
}

std::tm tmLocal(Instante t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  // to_time_t truncates toward zero for negative times; floor instead.
  if (std::chrono::system_clock::from_time_t(s) > t) --s;
  std::tm tm{};
  // localtime_r fills the caller's tm and uses no shared static buffer, so concurrent calls do not
  // overwrite each other.
  localtime_r(&s, &tm);
  return tm;
}

std::string formatarLocal(Instante t, const char* formato) {
  std::tm tm = tmLocal(t);
  char buf[128];
  // strftime returns 0 when the text plus its terminator does not fit in 128 bytes; the result is
  // then an empty string.
  size_t n = std::strftime(buf, sizeof buf, formato, &tm);
  return std::string(buf, n);
}

std::string textoDataHora(Instante t) { return formatarLocal(t, "%Y-%m-%d %H:%M:%S"); }

std::string textoRFC3339(Instante t) {
  using namespace std::chrono;
  std::tm tm = tmLocal(t);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string s(buf);
  auto segundos = floor<seconds>(t);
  long long ns = duration_cast<nanoseconds>(t - segundos).count();
  if (ns != 0) {
    char frac[16];
    // Nine digits of nanoseconds with the trailing zeros then trimmed, e.g. half a second gives
    // ".500000000" and then ".5".
    std::snprintf(frac, sizeof frac, ".%09lld", ns);
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  // tm_gmtoff is the local offset in seconds east of UTC, including summer time for that instant.
  long offset = tm.tm_gmtoff;
  if (offset == 0) {
    s += 'Z';
  } else {
    char sinal = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char z[48];
    // Minutes come from the remainder, so 19800 s gives "+05:30" and -10800 gives "-03:00";
    // leftover seconds of an offset are dropped.
    std::snprintf(z, sizeof z, "%c%02ld:%02ld", sinal, offset / 3600, (offset / 60) % 60);
    s += z;
  }
  return s;
}

namespace {

// A local date-time for mktime, which works out whether summer time applies.
std::tm tmLocal(int ano, int mes, int dia, int hora, int minuto, int segundo) {
  std::tm tm{};
  tm.tm_year = ano - 1900;
  tm.tm_mon = mes - 1;
  tm.tm_mday = dia;
  tm.tm_hour = hora;
  tm.tm_min = minuto;
  tm.tm_sec = segundo;
  // -1 lets mktime decide from the zone's rules whether summer time applies on that date.
  tm.tm_isdst = -1;
  return tm;
}

}  // namespace

Instante instanteLocal(int ano, int mes, int dia, int hora, int minuto, int segundo) {
  std::tm tm = tmLocal(ano, mes, dia, hora, minuto, segundo);
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

std::optional<Instante> lerDataHora(std::string_view texto) {
  int a, mo, d, h, mi, s;
  char resto;
  std::string t(texto);
  // sscanf returns how many fields it filled; the trailing %c fills a seventh only when any
  // character follows the seconds.
  int n = std::sscanf(t.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &a, &mo, &d, &h, &mi, &s, &resto);
  if (n < 6) return std::nullopt;
  // Only a fraction may follow the seconds, so "2024-05-01 12:00:00" and "2024-05-01 12:00:00.25"
  // are read, but a trailing space or letter is rejected.
  if (n == 7 && resto != '.') return std::nullopt;
  std::tm tm = tmLocal(a, mo, d, h, mi, s);
  // mktime's -1 is also one second before 1970 (UTC); only EOVERFLOW tells
  // a date-time beyond time_t.
  errno = 0;
  std::time_t segundos = std::mktime(&tm);
  if (segundos == static_cast<std::time_t>(-1) && errno == EOVERFLOW) return std::nullopt;
  return std::chrono::system_clock::from_time_t(segundos);
}

}  // namespace estacao
