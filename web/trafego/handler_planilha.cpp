// The exports of the samples page in the spreadsheet format (web/trafego/planilha.h),
// for a spreadsheet set to Brazilian Portuguese:
// - "/api/amostras/planilha?inicio=&fim=": per window and lane of a period;
//   every lane active now (`esta_ativa` 1 in faixas_configuracao) has a row
//   in every window, a row of zeros when it counted nothing (the sample file
//   holds only the lanes that counted), and a window without passages
//   ("vazio") is a row of zeros per active lane;
// - "/api/passagens/planilha?inicio=&fim=": one line per passage, with its
//   speed, length, category name and speed band as the sampler computes them;
//   the line count comes first in "X-Total-Linhas".
// Both end with the lane's data quality, as the standard exports' "qualidade"
// column: "ok", or the failure states of the lane's loops in the row's
// sampling window (a window without passages included: a silent lane's zeros
// there may be a failing loop's).
// Same period rules, places and batches as the standard CSV exports
// (handler_exportar), through the same set-up (web/trafego/exportacao); their
// bytes are left alone. Headers name the classes
// and units.
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "common/log.h"
#include "estacao/classificacao.h"
#include "estacao/faixas.h"
#include "estacao/leituras_banco.h"
#include "estacao/qualidade.h"
#include "web/http/resposta.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/trafego/amostra_arquivo.h"
#include "web/trafego/exportacao.h"
#include "web/trafego/periodo_exportacao.h"
#include "web/trafego/planilha.h"

namespace estacao {

namespace {

constexpr std::string_view kCabecalhoQualidade = "Qualidade (falha do laço na janela)";

Resultado<std::vector<NomeCategoria>> lerNomesCategorias(Banco& banco) {
  std::vector<NomeCategoria> r;
  auto q = banco.consultar(consultas::kCategoriasComNomes, {}, [&](const Linha& l) {
    r.push_back({l.inteiro(0).value_or(0), l.texto(1).value_or(""), l.inteiro(2).value_or(0), l.inteiro(3).value_or(0)});
  });
  if (!q) return std::unexpected(q.error());
  return r;
}

// Lanes 1 to kFaixasPlaca configured with `esta_ativa` 1.
Resultado<std::set<int>> lerFaixasEsperadas(Banco& banco) {
  std::set<int> r;
  auto q = banco.consultar(consultas::kFaixasAtivas, {kFaixasPlaca}, [&](const Linha& l) {
    auto faixa = l.inteiro(0), ativa = l.inteiro(1);
    if (faixa && ativa && *ativa == 1) r.insert(*faixa);
  });
  if (!q) return std::unexpected(q.error());
  return r;
}

std::string cabecalhoAmostras(const std::vector<NomeCategoria>& categorias) {
  std::string s(kBOMPlanilha);
  auto campo = [&](std::string_view c) {
    if (s.size() > kBOMPlanilha.size()) s += ';';
    acrescentarTextoPlanilha(s, c);
  };
  campo("Início da janela");
  campo("Arquivo");
  campo("Faixa");
  campo("Veículos (total)");
  for (const auto& c : cabecalhosCelulas(categorias)) campo(c);
  for (auto b : kBandasPlanilha) campo("Velocidade " + std::string(b) + " (veículos)");
  campo("Velocidade média (km/h)");
  campo("Comprimento médio (cm)");
  // The sample files' "gap_medio" is no gap: it is the lane's vehicles
  // divided by the window's minutes, in whole vehicles.
  campo("Fluxo (veículos por minuto, parte inteira; gap_medio)");
  campo("Situação");
  campo(kCabecalhoQualidade);
  return s + "\r\n";
}

void numero(std::string& s, long long v) {
  s += ';';
  s += std::to_string(v);
}

// The lines of one window: one per lane of its file and one of zeros per
// expected lane it lacks, in lane order, each with the lane's quality in the
// window; or one line saying why its file gave none (no quality: no lane).
// `minutos`: the window's length when no file says it ("vazio").
void linhasDaJanela(std::string& saida, const std::string& raiz, const std::string& janela, const std::string& nome,
                    const std::set<int>& esperadas, const std::vector<IntervaloFalha>& falhas, int minutos) {
  std::vector<LinhaAmostraFaixa> faixas;
  std::string situacao;
  long long inicio = segundosParede(janela).value_or(0);
  long long duracao = 60LL * minutos;
  if (nome != "vazio") {
    std::filesystem::path base = raiz.empty() ? std::filesystem::path("./amostras") : std::filesystem::path(raiz);
    auto texto = lerArquivoInteiro(base / nome);
    Resultado<TabelaAmostra> tabela = texto ? lerTabelaAmostra(*texto) : std::unexpected(texto.error());
    if (!tabela) {
      situacao = tabela.error().texto;
    } else {
      // As the standard export reads the window: the row's time is its
      // start, except for the classic layout, whose row names its end.
      duracao = 60LL * (tabela->tempoAmostra > 0 ? tabela->tempoAmostra : 15);
      if (tabela->data.size() > 10 && tabela->data[10] == ' ') inicio -= duracao;
      faixas = std::move(tabela->faixas);
    }
  }
  auto qualidade = [&](int faixa) {
    saida += ';';
    acrescentarTextoPlanilha(saida, textoQualidade(falhasNaJanela(falhas, faixa, inicio, inicio + duracao)));
    saida += "\r\n";
  };
  auto inicioLinha = [&] {
    acrescentarDataHoraPlanilha(saida, janela);
    saida += ';';
    acrescentarTextoPlanilha(saida, nome);
  };
  if (!situacao.empty()) {
    inicioLinha();
    // Empty from the lane to the flow: one separator before each of those 22 fields and the situation.
    saida += std::string(1 + 1 + kCelulas + kBandasPlanilha.size() + 3 + 1, ';');
    acrescentarTextoPlanilha(saida, situacao);
    saida += ";\r\n";
    return;
  }
  std::map<int, const LinhaAmostraFaixa*> porFaixa;
  for (const auto& f : faixas) porFaixa[f.faixa] = &f;
  for (int n : esperadas) porFaixa.try_emplace(n, nullptr);
  for (const auto& [n, f] : porFaixa) {
    inicioLinha();
    numero(saida, n);
    if (!f) {
      numero(saida, 0);
      for (int i = 0; i < kCelulas; ++i) numero(saida, 0);
      for (size_t i = 0; i < kBandasPlanilha.size(); ++i) numero(saida, 0);
      saida += ";;;0;sem passagens na janela";
      qualidade(n);
      continue;
    }
    long long total = 0;
    for (auto c : f->categorias) total += c;
    numero(saida, total);
    for (auto c : f->categorias) numero(saida, c);
    for (size_t i = 0; i < kBandasPlanilha.size(); ++i) numero(saida, f->velocidades[i]);
    numero(saida, f->velocidadeMedia);
    numero(saida, f->comprimentoMedio);
    numero(saida, f->gapMedio);
    saida += ';';
    qualidade(n);
  }
}

}  // namespace

void RotaAPIAmostrasPlanilha(Ctx& ctx, const Req& req, Res& res) {
  struct Leituras {
    std::vector<NomeCategoria> categorias;
    std::set<int> esperadas;
    int minutos = 15;
  };
  auto lidas = std::make_shared<Leituras>();
  std::string raiz = ctx.config.caminhos.amostras;
  exportarJanelas(
      ctx, req, res, "_planilha", consultas::kJanelasDaPlanilha,
      // Read before the reply starts, so a database that is down gives a 500
      // rather than an empty file.
      [lidas](Banco& banco) -> Resultado<> {
        auto categorias = lerNomesCategorias(banco);
        auto esperadas = lerFaixasEsperadas(banco);
        if (!categorias || !esperadas) return std::unexpected(!categorias ? categorias.error() : esperadas.error());
        lidas->categorias = std::move(*categorias);
        lidas->esperadas = std::move(*esperadas);
        lidas->minutos = lerTempoAmostra(banco);
        return {};
      },
      [lidas] { return cabecalhoAmostras(lidas->categorias); },
      [lidas, raiz](std::string& saida, const std::string& janela, const std::string& nome,
                    const std::vector<IntervaloFalha>& falhas) {
        linhasDaJanela(saida, raiz, janela, nome, lidas->esperadas, falhas, lidas->minutos);
      });
}

void RotaAPIPassagensPlanilha(Ctx& ctx, const Req& req, Res& res) {
  // Each category's name by id; a vehicle that matched none is "sem categoria".
  auto nomePorId = std::make_shared<std::map<int, std::string>>();
  std::string cabeca(kBOMPlanilha);
  cabeca +=
      "Id;Data e hora;Faixa;Velocidade (km/h);Comprimento (cm);Categoria;Faixa de velocidade;Eixos;"
      "Tempo entre laços (ms);Tempo de ocupação (ms);";
  acrescentarTextoPlanilha(cabeca, kCabecalhoQualidade);
  cabeca += "\r\n";
  exportarPassagens(
      ctx, req, res, "_planilha", std::move(cabeca),
      [nomePorId](Banco& banco) -> Resultado<> {
        auto nomes = lerNomesCategorias(banco);
        if (!nomes) return std::unexpected(nomes.error());
        for (const auto& c : *nomes) {
          (*nomePorId)[c.id] = c.descricao.empty() ? "Categoria " + std::to_string(c.id) : c.descricao;
        }
        return {};
      },
      [nomePorId](std::string& saida, const PassagemExportada& p) {
        saida += std::to_string(p.id);
        saida += ';';
        acrescentarDataHoraPlanilha(saida, p.dataHora);
        saida += ';';
        saida += std::to_string(p.faixa);
        saida += ';';
        if (p.medida) {
          acrescentarDecimalPlanilha(saida, p.m.velocidade, 2);
          saida += ';';
          acrescentarDecimalPlanilha(saida, p.m.comprimento, 1);
          saida += ';';
          // The category that matched, as the standard export's id does.
          std::string_view nome = "sem categoria";
          if (p.categoria) {
            auto n = nomePorId->find(p.categoria->ID);
            if (n != nomePorId->end()) nome = n->second;
          }
          acrescentarTextoPlanilha(saida, nome);
          saida += ';';
          saida += kBandasPlanilha[static_cast<size_t>(p.banda)];
        } else {
          saida += ";;;";
        }
        saida += ';';
        saida += std::to_string(p.eixos);
        saida += ';';
        saida += std::to_string(p.tempoVelocidade);
        saida += ';';
        saida += std::to_string(p.tempoOcupacao);
        saida += ';';
        acrescentarTextoPlanilha(saida, textoQualidade(p.falhas));
        saida += "\r\n";
      });
}

}  // namespace estacao
