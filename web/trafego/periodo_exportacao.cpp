/*
 * Turns the export form's optional start and end minutes into a checked, inclusive date-time
 * period, and derives from it the range of failure intervals to read. lerMinuto checks each value,
 * lerPeriodoExportacao fills the defaults and checks the order, and falhasDoPeriodo works from the
 * texts that result.
 */
#include "web/trafego/periodo_exportacao.h"

#include <algorithm>
#include <cctype>

namespace estacao {

namespace {

// YYYY-MM-DDTHH:MM (a blank instead of the T is taken too) with plausible
// fields; the text as "YYYY-MM-DD HH:MM".
std::optional<std::string> lerMinuto(std::string_view v) {
  // Exactly 16 characters, so a value with seconds or any suffix is refused.
  if (v.size() != 16) return std::nullopt;
  for (size_t i : {4u, 7u}) if (v[i] != '-') return std::nullopt;
  if (v[10] != 'T' && v[10] != ' ') return std::nullopt;
  if (v[13] != ':') return std::nullopt;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u}) {
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return std::nullopt;
  }
  auto num = [&](size_t i, size_t n) { return std::stoi(std::string(v.substr(i, n))); };
  int mes = num(5, 2), dia = num(8, 2), hora = num(11, 2), minuto = num(14, 2);
  // Only ranges are checked: month 1 to 12, day 1 to 31; hour and minute cannot be negative
  // because every one of their positions is a digit.
  if (mes < 1 || mes > 12 || dia < 1 || dia > 31 || hora > 23 || minuto > 59) return std::nullopt;
  std::string s(v);
  s[10] = ' ';
  return s;
}

}  // namespace

Resultado<PeriodoExportacao> lerPeriodoExportacao(const Requisicao& req, Instante agora) {
  std::string hoje = formatarLocal(agora, "%Y-%m-%d");
  PeriodoExportacao p{hoje + " 00:00:00", hoje + " 23:59:59"};
  std::string inicio = req.parametro("inicio"), fim = req.parametro("fim");
  if (!inicio.empty()) {
    auto m = lerMinuto(inicio);
    if (!m) return std::unexpected(Erro{"Período inválido: início fora do formato AAAA-MM-DDTHH:MM"});
    p.inicio = *m + ":00";
  }
  if (!fim.empty()) {
    auto m = lerMinuto(fim);
    if (!m) return std::unexpected(Erro{"Período inválido: fim fora do formato AAAA-MM-DDTHH:MM"});
    p.fim = *m + ":59";
  }
  // Fixed-width, zero-padded texts compare the way their instants do, so plain string order
  // decides.
  if (p.fim < p.inicio) return std::unexpected(Erro{"Período inválido: o fim vem antes do início"});
  return p;
}

Resultado<std::vector<IntervaloFalha>> falhasDoPeriodo(Banco& banco, const PeriodoExportacao& p, Instante agora) {
  auto fim = segundosParede(p.fim);
  auto ja = segundosParede(textoDataHora(agora));
  auto inicio = segundosParede(p.inicio);
  if (!fim || !ja || !inicio) return falha("período inválido");
  // The end is the earlier of a day after fim and one second past now, but never before inicio, so
  // a period wholly in the future reads an empty range.
  return lerIntervalosFalha(banco, p.inicio, textoSegundosParede(std::max(*inicio, std::min(*fim + 86400, *ja + 1))));
}

std::string textoQualidade(MascaraFalha m) { return m ? textoFalhas(m) : "ok"; }

}  // namespace estacao
