#include "web/relatorio/relatorio_dia.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "estacao/faixas.h"
#include "estacao/leituras_banco.h"
#include "web/site/consultas.h"

namespace estacao {

namespace {

constexpr const char* kEstados[] = {"sem passagens", "tagarela", "travado", "sem variação"};

int hora(const std::string& dataHora) { return std::stoi(dataHora.substr(11, 2)); }

}  // namespace

std::array<std::optional<int>, 4> percentisVelocidade(std::vector<double>& v) {
  std::array<std::optional<int>, 4> r;
  if (v.empty()) return r;
  std::sort(v.begin(), v.end());
  for (size_t i = 0; i < kPercentisRelatorio.size(); ++i) {
    // Nearest rank: the ceil(P/100 × n)-th smallest, counted from 1. The
    // product is taken in integers so 85 % of 20 is exactly the 17th.
    size_t n = v.size(), p = static_cast<size_t>(kPercentisRelatorio[i]);
    size_t posicao = (p * n + 99) / 100;
    r[i] = static_cast<int>(std::trunc(v[std::max<size_t>(posicao, 1) - 1]));
  }
  return r;
}

std::vector<IntervaloSaude> intervalosSaudeDoDia(const std::vector<std::pair<int, std::string>>& eventos,
                                                 const std::string& dia) {
  const std::string inicioDia = dia + " 00:00:00", fimDia = dia + " 23:59:59";
  struct Aberto {
    std::string desde;
    bool antes = false;
  };
  std::map<std::pair<int, int>, Aberto> abertos;  // (lane, check)
  std::vector<IntervaloSaude> todos;
  auto fechar = [&](int faixa, int verificacao, const Aberto& a, const std::string& fim, bool emCurso) {
    todos.push_back({faixa, kEstados[verificacao], a.desde, fim, a.antes, emCurso});
  };
  for (const auto& [codigo, quando] : eventos) {
    if (codigo < 200 || codigo > 295 || quando > fimDia) continue;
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
        fechar(faixa, verificacao, {inicioDia, true}, quando, false);
      }
    }
  }
  for (const auto& [chave, a] : abertos) fechar(chave.first, chave.second, a, fimDia, true);
  std::vector<IntervaloSaude> r;
  for (auto& i : todos) {
    if (i.fim < inicioDia || i.inicio > fimDia) continue;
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

Resultado<RelatorioDia> calcularRelatorioDia(Banco& banco, const std::string& dia) {
  RelatorioDia rel;
  rel.data = dia;
  auto distancias = carregarDistancias(banco);
  if (!distancias) return std::unexpected(distancias.error());
  auto categorias = carregarCategorias(banco);
  if (!categorias) return std::unexpected(categorias.error());

  std::vector<std::pair<int, std::string>> eventos;
  auto e = banco.consultar(consultas::kEventosSaudeDoRelatorio, {dia + " 00:00:00", dia + " 23:59:59"},
                           [&](const Linha& l) { eventos.emplace_back(l.inteiro(0).value_or(0), l.texto(1).value_or("")); });
  if (!e) return std::unexpected(e.error());
  rel.saude = intervalosSaudeDoDia(eventos, dia);

  struct Acumulado {
    RelatorioFaixa f;
    std::vector<double> velocidades;
    std::array<std::vector<double>, 24> porHora;
    double soma = 0;
  };
  std::map<int, Acumulado> faixas;
  std::set<int> ativas;
  auto a = banco.consultar(consultas::kFaixasAtivas, {kFaixasPlaca}, [&](const Linha& l) {
    if (l.inteiro(1).value_or(0) == 1) ativas.insert(l.inteiro(0).value_or(0));
  });
  if (!a) return std::unexpected(a.error());
  for (int n : ativas) faixas[n];
  for (const auto& i : rel.saude) {
    Acumulado& ac = faixas[i.faixa];
    int h1 = hora(i.fim);
    // An interval that ends on the hour does not reach into that hour.
    if (i.fim.substr(14) == "00:00" && i.fim > i.inicio && h1 > 0) --h1;
    for (int h = hora(i.inicio); h <= h1; ++h) ac.f.horaComFalha[static_cast<size_t>(h)] = true;
  }
  Acumulado total;
  auto contar = [&](Acumulado& ac, int h, double v, int celula, int banda) {
    ++ac.f.veiculos;
    ++ac.f.porHora[static_cast<size_t>(h)];
    ac.velocidades.push_back(v);
    ac.porHora[static_cast<size_t>(h)].push_back(v);
    ac.soma += v;
    ++ac.f.categorias[static_cast<size_t>(celula)];
    ++ac.f.bandas[static_cast<size_t>(banda)];
  };
  auto r = banco.consultar(
      consultas::kPassagensDoDia, {dia + " 00:00:00", dia + " 23:59:59", kFaixasPlaca}, [&](const Linha& l) {
        int faixa = l.inteiro(1).value_or(0), tv = l.inteiro(2).value_or(0), to = l.inteiro(4).value_or(0);
        int h = std::clamp(l.inteiro(5).value_or(0) / 3600, 0, 23);
        Acumulado& ac = faixas[faixa];
        if (tv <= 0) {
          ++ac.f.semVelocidade;
          if (!ac.f.horaComFalha[static_cast<size_t>(h)]) ++total.f.semVelocidade;
          return;
        }
        Medida m = medirPassagem(distanciaDaFaixa(*distancias, faixa), tv, to);
        int celula = celulaCategoria(m.comprimento, *categorias), banda = faixaVelocidade(m.velocidade);
        contar(ac, h, m.velocidade, celula, banda);
        if (ac.f.horaComFalha[static_cast<size_t>(h)]) ++rel.deixadosDeFora;
        else contar(total, h, m.velocidade, celula, banda);
      });
  if (!r) return std::unexpected(r.error());
  auto concluir = [](Acumulado& ac) {
    if (!ac.velocidades.empty()) {
      ac.f.velocidadeMedia = static_cast<int>(std::trunc(ac.soma / static_cast<double>(ac.velocidades.size())));
    }
    ac.f.percentis = percentisVelocidade(ac.velocidades);
    for (size_t h = 0; h < 24; ++h) ac.f.percentisPorHora[h] = percentisVelocidade(ac.porHora[h]);
  };
  for (auto& [n, ac] : faixas) {
    concluir(ac);
    ac.f.faixa = n;
    rel.faixas.push_back(std::move(ac.f));
  }
  concluir(total);
  rel.total = std::move(total.f);
  return rel;
}

}  // namespace estacao
