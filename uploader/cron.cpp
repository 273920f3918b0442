/*
 * Parses five-field cron text into one bitset per field and finds the next local minute that
 * matches it. interpretarCron splits the text on blanks, and preencher fills each bitset through
 * lerCampo, which reads lists, ranges and steps with lerNumero. proximoDisparo walks forward from
 * the minute after t. When a coarser field fails it jumps to the next month, day or hour, and it
 * turns local times back into instants with mktime.
 */
#include "uploader/cron.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <string>
#include <vector>

namespace estacao {

namespace {

struct Faixa {
  int min;
  int max;
};

// Accepts only a whole decimal string inside the field's range. A sign, a blank or a trailing
// character, as in "5x", fails as an invalid value before the range is checked.
Resultado<int> lerNumero(std::string_view s, Faixa f, std::string_view campo) {
  int n = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return falha(fmt::format("cron: valor inválido \"{}\" no campo {}", s, campo));
  }
  if (n < f.min || n > f.max) {
    return falha(fmt::format("cron: valor {} fora de {}-{} no campo {}", n, f.min, f.max, campo));
  }
  return n;
}

// Sets the bits of one field; `bits` has room for f.max + 1 entries.
Resultado<> lerCampo(std::string_view texto, Faixa f, std::string_view campo, std::vector<bool>& bits) {
  if (texto.empty()) return falha(fmt::format("cron: campo {} vazio", campo));
  size_t inicio = 0;
  // The loop runs once more after a trailing comma, so "1,2," reaches an empty item and fails as a
  // malformed list.
  while (inicio <= texto.size()) {
    size_t fim = texto.find(',', inicio);
    if (fim == std::string_view::npos) fim = texto.size();
    std::string_view item = texto.substr(inicio, fim - inicio);
    if (item.empty()) return falha(fmt::format("cron: lista malformada no campo {}", campo));

    int passo = 1;
    if (size_t barra = item.find('/'); barra != std::string_view::npos) {
      auto p = lerNumero(item.substr(barra + 1), Faixa{1, f.max + 1}, campo);
      if (!p) return std::unexpected(p.error());
      passo = *p;
      item = item.substr(0, barra);
      // A step applies to "*" or to a range, never to a single number.
      if (item != "*" && item.find('-') == std::string_view::npos) {
        return falha(fmt::format("cron: passo sem intervalo no campo {}", campo));
      }
    }
    int de = f.min, ate = f.max;
    if (item != "*") {
      if (size_t traco = item.find('-'); traco != std::string_view::npos) {
        auto a = lerNumero(item.substr(0, traco), f, campo);
        if (!a) return std::unexpected(a.error());
        auto b = lerNumero(item.substr(traco + 1), f, campo);
        if (!b) return std::unexpected(b.error());
        if (*a > *b) return falha(fmt::format("cron: intervalo invertido \"{}\" no campo {}", item, campo));
        de = *a;
        ate = *b;
      } else {
        auto a = lerNumero(item, f, campo);
        if (!a) return std::unexpected(a.error());
        de = ate = *a;
      }
    }
    // Steps count from the range's start, so "10-20/4" sets 10, 14 and 18.
    for (int v = de; v <= ate; v += passo) bits[static_cast<size_t>(v)] = true;
    inicio = fim + 1;
  }
  return {};
}

template <size_t N>
Resultado<> preencher(std::string_view texto, Faixa f, std::string_view campo, std::bitset<N>& destino) {
  // The scratch vector covers 0 to max. For the day of week that is 8 slots, and the modulo by the
  // bitset's 7 folds 7 onto 0; every other field's N exceeds its max, so its indexes stay
  // unchanged.
  std::vector<bool> bits(static_cast<size_t>(f.max) + 1, false);
  auto r = lerCampo(texto, f, campo, bits);
  if (!r) return r;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) destino.set(i % N);  // day of week 7 folds onto 0
  }
  return {};
}

// Splits on runs of spaces and tabs and drops empty pieces, so leading, trailing or doubled blanks
// don't change the field count.
std::vector<std::string_view> separarCampos(std::string_view texto) {
  std::vector<std::string_view> campos;
  size_t i = 0;
  while (i < texto.size()) {
    while (i < texto.size() && (texto[i] == ' ' || texto[i] == '\t')) ++i;
    size_t j = i;
    while (j < texto.size() && texto[j] != ' ' && texto[j] != '\t') ++j;
    if (j > i) campos.push_back(texto.substr(i, j - i));
    i = j;
  }
  return campos;
}

// When either day field begins with "*", both must match; a plain "*" has every bit set, so the
// other field alone decides. When both are restricted, either one suffices.
bool diaCorresponde(const ExpressaoCron& e, const std::tm& tm) {
  bool porMes = e.diasMes.test(static_cast<size_t>(tm.tm_mday));
  bool porSemana = e.diasSemana.test(static_cast<size_t>(tm.tm_wday));
  if (e.diaMesLivre || e.diaSemanaLivre) return porMes && porSemana;
  return porMes || porSemana;
}

// mktime normalizes out-of-range fields, so month 12 becomes January of the next year and day 32
// falls in the next month; tm_isdst -1 lets it choose the daylight-saving offset.
Instante localParaInstante(int ano, int mes0, int dia, int hora) {
  std::tm tm{};
  tm.tm_year = ano - 1900;
  tm.tm_mon = mes0;
  tm.tm_mday = dia;
  tm.tm_hour = hora;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

}  // namespace

Resultado<ExpressaoCron> interpretarCron(std::string_view texto) {
  auto campos = separarCampos(texto);
  if (campos.size() != 5) {
    return falha(fmt::format("cron: esperados 5 campos, encontrados {} em \"{}\"", campos.size(), texto));
  }
  ExpressaoCron e;
  Resultado<> r;
  if (!(r = preencher(campos[0], {0, 59}, "minuto", e.minutos))) return std::unexpected(r.error());
  if (!(r = preencher(campos[1], {0, 23}, "hora", e.horas))) return std::unexpected(r.error());
  if (!(r = preencher(campos[2], {1, 31}, "dia do mês", e.diasMes))) return std::unexpected(r.error());
  if (!(r = preencher(campos[3], {1, 12}, "mês", e.meses))) return std::unexpected(r.error());
  if (!(r = preencher(campos[4], {0, 7}, "dia da semana", e.diasSemana))) return std::unexpected(r.error());
  e.diaMesLivre = campos[2].front() == '*';
  e.diaSemanaLivre = campos[4].front() == '*';
  return e;
}

std::optional<Instante> proximoDisparo(const ExpressaoCron& e, Instante t) {
  using namespace std::chrono;
  // Candidates are whole minutes; every zone in use has whole-minute offsets.
  auto candidato = floor<minutes>(t) + minutes(1);
  // Bounds the search to 5 × 366 days past the first candidate; an expression that no minute
  // within that span satisfies yields nullopt.
  const auto limite = candidato + hours(24 * 366 * 5);
  while (candidato < limite) {
    std::tm tm = tmLocal(candidato);
    Instante seguinte;
    if (!e.meses.test(static_cast<size_t>(tm.tm_mon + 1))) {
      // A failing month jumps to 00:00 on the first of the next month, e.g. from 14 March to 1
      // April; tm_mon + 1 is already the next zero-based month.
      seguinte = localParaInstante(tm.tm_year + 1900, tm.tm_mon + 1, 1, 0);
    } else if (!diaCorresponde(e, tm)) {
      seguinte = localParaInstante(tm.tm_year + 1900, tm.tm_mon, tm.tm_mday + 1, 0);
    } else if (!e.horas.test(static_cast<size_t>(tm.tm_hour))) {
      seguinte = localParaInstante(tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour + 1);
    } else if (!e.minutos.test(static_cast<size_t>(tm.tm_min))) {
      seguinte = candidato + minutes(1);
    } else {
      return candidato;
    }
    // Around a daylight-saving change a local start of day or hour can map
    // back in time; never step backwards.
    auto proximo = floor<minutes>(seguinte);
    candidato = proximo > candidato ? proximo : candidato + minutes(1);
  }
  return std::nullopt;
}

}  // namespace estacao
