/*
 * Turns a day's lane-health event codes into per-lane failure intervals, then builds the day's
 * report from them. calcularRelatorioDia reads the events, hands them to intervalosSaudeDoDia, and
 * uses the resulting lanes together with the active ones to choose which traffic lanes appear.
 * Date-times are compared as "YYYY-MM-DD HH:MM:SS" text, whose lexical order is time order.
 */
#include "web/relatorio/relatorio_dia.h"

#include <algorithm>
#include <map>
#include <set>

#include "estacao/faixas.h"
#include "web/site/consultas.h"

namespace estacao {

namespace {

constexpr const char* kEstados[] = {"sem passagens", "tagarela", "travado", "sem variação"};

}  // namespace

std::vector<IntervaloSaude> intervalosSaudeDoDia(const std::vector<std::pair<int, std::string>>& eventos,
                                                 const std::string& dia) {
  const std::string inicioDia = dia + " 00:00:00", fimDia = dia + " 23:59:59";
  struct Aberto {
    std::string desde;
    bool antes = false;
  };
  // At most one open state per lane and check; a second opening event while one is open is
  // ignored, so the earliest start is kept.
  std::map<std::pair<int, int>, Aberto> abertos;  // (lane, check)
  std::vector<IntervaloSaude> todos;
  auto fechar = [&](int faixa, int verificacao, const Aberto& a, const std::string& fim, bool emCurso) {
    todos.push_back({faixa, kEstados[verificacao], a.desde, fim, a.antes, emCurso});
  };
  for (const auto& [codigo, quando] : eventos) {
    if (codigo < 200 || codigo > 295 || quando > fimDia) continue;
    // Code 217 gives c 17, lane 2, check 1 ("tagarela") and type 2, an end; 295 gives lane 8,
    // check 3, type 2, so every accepted code indexes kEstados in range.
    int c = codigo - 200, faixa = c / 12 + 1, verificacao = c % 12 / 3, tipo = c % 3;
    auto chave = std::make_pair(faixa, verificacao);
    auto it = abertos.find(chave);
    if (tipo == 0) {
      if (it == abertos.end()) abertos[chave] = {quando, false};
    } else if (tipo == 1) {
      if (it == abertos.end()) abertos[chave] = {quando, true};
    } else {
      if (it != abertos.end()) {
        fechar(faixa, verificacao, it->second, quando, false);
        abertos.erase(it);
      } else {
        // An end with no opening among the events closes a state taken to have run from the day's
        // start.
        fechar(faixa, verificacao, {inicioDia, true}, quando, false);
      }
    }
  }
  // States still open after the last event end at the day's last second and are flagged as
  // ongoing.
  for (const auto& [chave, a] : abertos) fechar(chave.first, chave.second, a, fimDia, true);
  std::vector<IntervaloSaude> r;
  for (auto& i : todos) {
    if (i.fim < inicioDia || i.inicio > fimDia) continue;
    // An interval that began before midnight is clipped to it and marked as begun before.
    if (i.inicio < inicioDia) {
      i.inicio = inicioDia;
      i.comecouAntes = true;
    }
    r.push_back(std::move(i));
  }
  std::sort(r.begin(), r.end(), [](const IntervaloSaude& a, const IntervaloSaude& b) {
    return std::tie(a.faixa, a.inicio, a.estado) < std::tie(b.faixa, b.inicio, b.estado);
  });
  return r;
}

Resultado<RelatorioDia> calcularRelatorioDia(Banco& banco, const std::string& dia, Instante agora) {
  RelatorioDia rel;
  rel.data = dia;
  std::vector<std::pair<int, std::string>> eventos;
  auto e = banco.consultar(consultas::kEventosSaudeDoRelatorio, {dia + " 00:00:00", dia + " 23:59:59"},
                           [&](const Linha& l) { eventos.emplace_back(l.inteiro(0).value_or(0), l.texto(1).value_or("")); });
  if (!e) return std::unexpected(e.error());
  rel.saude = intervalosSaudeDoDia(eventos, dia);

  // Besides the lanes that counted, the active ones and those with a health
  // interval are listed: a silent lane is news on the report.
  std::set<int> listadas;
  auto a = banco.consultar(consultas::kFaixasAtivas, {kFaixasPlaca}, [&](const Linha& l) {
    // Only rows whose second column is 1 mark an active lane.
    if (l.inteiro(1).value_or(0) == 1) listadas.insert(l.inteiro(0).value_or(0));
  });
  if (!a) return std::unexpected(a.error());
  for (const auto& i : rel.saude) listadas.insert(i.faixa);

  auto trafego = calcularTrafegoDia(banco, dia, agora);
  if (!trafego) return std::unexpected(trafego.error());
  rel.total = std::move(trafego->todas);
  std::map<int, TrafegoFaixa> faixas;
  for (auto& f : trafego->faixas) {
    // Failing vehicles are summed over every lane, including lanes that the filter below leaves
    // off.
    rel.deixadosDeFora += f.veiculosEmFalha;
    if (f.veiculos > 0 || f.semVelocidade > 0 || listadas.contains(f.faixa)) faixas.emplace(f.faixa, std::move(f));
  }
  // A listed lane with no traffic row gets an empty entry carrying only its number; the map keeps
  // lanes in ascending order.
  for (int n : listadas) faixas.try_emplace(n).first->second.faixa = n;
  for (auto& [_, f] : faixas) rel.faixas.push_back(std::move(f));
  return rel;
}

}  // namespace estacao
