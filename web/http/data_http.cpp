/*
 * Formats and parses the date form that HTTP headers use, always in UTC. Formatting floors the
 * instant to whole seconds and prints fixed English names. Parsing accepts a string only when one
 * of three strptime formats consumes all of it.
 */
#include "web/http/data_http.h"

#include <ctime>

namespace estacao {

std::string textoDataHTTP(Instante t) {
  std::time_t s = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&s, &tm);
  // Day and month names are fixed English text, whatever the locale.
  static constexpr const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", dias[tm.tm_wday], tm.tm_mday,
                meses[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<Instante> lerDataHTTP(std::string_view texto) {
  std::string s(texto);
  for (const char* formato : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"}) {
    std::tm tm{};
    const char* fim = strptime(s.c_str(), formato, &tm);
    // timegm reads the broken-down time as UTC, whereas mktime would apply the local zone; any
    // trailing text makes that format fail.
    if (fim && *fim == '\0') return std::chrono::system_clock::from_time_t(timegm(&tm));
  }
  return std::nullopt;
}

}  // namespace estacao
