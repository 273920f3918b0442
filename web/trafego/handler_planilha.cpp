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
// (handler_exportar), whose bytes these leave alone. Headers name the classes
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
#include "web/trafego/periodo_exportacao.h"
#include "web/trafego/planilha.h"
#include "web/trafego/produtor_lotes.h"

namespace estacao {

namespace {

constexpr long long kLoteJanelas = 200;
constexpr long long kLotePassagens = 1000;
constexpr std::string_view kCabecalhoQualidade = "Qualidade (falha do laço na janela)";

// "YYYY-MM-DD HH:MM:SS" to "YYYYMMDD-HHMM" for a file name.
std::string compacto(const std::string& dataHora) {
  std::string s;
  for (char c : dataHora.substr(0, 16)) {
    if (c >= '0' && c <= '9') s += c;
    if (c == ' ') s += '-';
  }
  return s;
}

void cabecalhosPlanilha(Res& res, const std::string& prefixo, const PeriodoExportacao& p) {
  res.status = 200;
  res.definirCabecalho("Content-Type", "text/csv; charset=utf-8");
  res.definirCabecalho("Content-Disposition", "attachment; filename=\"" + prefixo + "_" + compacto(p.inicio) + "_" +
                                                  compacto(p.fim) + "_planilha.csv\"");
  res.definirCabecalho("Cache-Control", "no-store");
}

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
  auto periodo = lerPeriodoExportacao(req, ctx.relogio.agora());
  if (!periodo) {
    responderErroTexto(res, 400, periodo.error().texto);
    return;
  }
  Banco& banco = ctx.banco;
  // Read before the reply starts, so a database that is down gives a 500
  // rather than an empty file.
  auto categorias = lerNomesCategorias(banco);
  auto esperadas = lerFaixasEsperadas(banco);
  auto falhas = falhasDoPeriodo(banco, *periodo, ctx.relogio.agora());
  if (!categorias || !esperadas || !falhas) {
    logf("[ERRO] Falha na exportação de amostras: {}",
         (!categorias ? categorias.error() : !esperadas ? esperadas.error() : falhas.error()).texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  cabecalhosPlanilha(res, "amostras", *periodo);
  struct Cursor {
    std::string janela = "0000-00-00 00:00:00";  // keyset: last (data_hora_janela, id) sent
    long long id = 0;
  };
  auto cursor = std::make_shared<Cursor>();
  std::string raiz = ctx.config.caminhos.amostras;
  PeriodoExportacao p = *periodo;
  auto faixas = std::make_shared<std::set<int>>(std::move(*esperadas));
  auto intervalos = std::make_shared<std::vector<IntervaloFalha>>(std::move(*falhas));
  const int minutos = lerTempoAmostra(banco);
  res.produtor = produtorEmLotes(cabecalhoAmostras(*categorias), [&banco, raiz, p, cursor, faixas, intervalos, minutos,
                                                                  vaga = req.vaga](std::string& saida) -> Resultado<bool> {
    long long lidas = 0;
    std::vector<std::pair<std::string, std::string>> janelas;
    auto r = banco.consultar(
        consultas::kJanelasDaPlanilha, {p.inicio, p.fim, cursor->janela, cursor->janela, cursor->id, kLoteJanelas},
        [&](const Linha& l) {
          ++lidas;
          cursor->id = l.inteiro64(0).value_or(0);
          cursor->janela = l.texto(1).value_or("");
          janelas.emplace_back(cursor->janela, l.texto(2).value_or(""));
        });
    if (!r) {
      logf("[ERRO] Falha na exportação de amostras: {}", r.error().texto);
      return std::unexpected(r.error());
    }
    for (const auto& [janela, nome] : janelas) linhasDaJanela(saida, raiz, janela, nome, *faixas, *intervalos, minutos);
    return lidas == kLoteJanelas;
  });
}

void RotaAPIPassagensPlanilha(Ctx& ctx, const Req& req, Res& res) {
  auto periodo = lerPeriodoExportacao(req, ctx.relogio.agora());
  if (!periodo) {
    responderErroTexto(res, 400, periodo.error().texto);
    return;
  }
  Banco& banco = ctx.banco;
  auto extensao = banco.consultarLinha(consultas::kExtensaoPassagens, {periodo->inicio, periodo->fim});
  auto distancias = carregarDistancias(banco);
  auto categorias = carregarCategorias(banco);
  auto nomes = lerNomesCategorias(banco);
  auto falhas = falhasDoPeriodo(banco, *periodo, ctx.relogio.agora());
  if (!extensao || !*extensao || !distancias || !categorias || !nomes || !falhas) {
    Erro e = !extensao      ? extensao.error()
             : !distancias  ? distancias.error()
             : !categorias  ? categorias.error()
             : !nomes       ? nomes.error()
             : !falhas      ? falhas.error()
                            : Erro{"sem linha"};
    logf("[ERRO] Falha na exportação de passagens: {}", e.texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  const Linha& l = **extensao;
  long long total = l.inteiro64(0).value_or(0);
  struct Cursor {
    long long ultimo, maximo;
  };
  auto cursor = std::make_shared<Cursor>(Cursor{l.inteiro64(1).value_or(0) - 1, l.inteiro64(2).value_or(0)});
  cabecalhosPlanilha(res, "passagens", *periodo);
  res.definirCabecalho("X-Total-Linhas", std::to_string(total));
  // Each category's name by id; a vehicle that matched none is "sem categoria".
  auto nomePorId = std::make_shared<const std::map<int, std::string>>([&] {
    std::map<int, std::string> m;
    for (const auto& c : *nomes) m[c.id] = c.descricao.empty() ? "Categoria " + std::to_string(c.id) : c.descricao;
    return m;
  }());
  auto cats = std::make_shared<std::vector<Categoria>>(std::move(*categorias));
  auto dist = std::make_shared<Distancias>(std::move(*distancias));
  PeriodoExportacao p = *periodo;
  std::string cabeca(kBOMPlanilha);
  cabeca +=
      "Id;Data e hora;Faixa;Velocidade (km/h);Comprimento (cm);Categoria;Faixa de velocidade;Eixos;"
      "Tempo entre laços (ms);Tempo de ocupação (ms);";
  acrescentarTextoPlanilha(cabeca, kCabecalhoQualidade);
  cabeca += "\r\n";
  auto marcador = std::make_shared<MarcadorFalhas>(std::move(*falhas), lerTempoAmostra(banco));
  res.produtor = produtorEmLotes(cabeca, [&banco, p, cursor, cats, dist, nomePorId, total, marcador,
                                          vaga = req.vaga](std::string& saida) -> Resultado<bool> {
    if (total == 0 || cursor->ultimo >= cursor->maximo) return false;
    long long lidas = 0;
    auto r = banco.consultar(
        consultas::kPassagensDaExportacao, {cursor->ultimo, cursor->maximo, p.inicio, p.fim, kLotePassagens},
        [&](const Linha& l) {
          ++lidas;
          long long id = l.inteiro64(0).value_or(0);
          cursor->ultimo = id;
          int faixa = l.inteiro(2).value_or(0), tv = l.inteiro(3).value_or(0), eixos = l.inteiro(4).value_or(0),
              to = l.inteiro(5).value_or(0);
          saida += std::to_string(id);
          saida += ';';
          acrescentarDataHoraPlanilha(saida, l.valores[1].value_or(""));
          saida += ';';
          saida += std::to_string(faixa);
          saida += ';';
          if (tv > 0) {
            Medida m = medirPassagem(distanciaDaFaixa(*dist, faixa), tv, to);
            int celula = celulaCategoria(m.comprimento, *cats);
            acrescentarDecimalPlanilha(saida, m.velocidade, 2);
            saida += ';';
            acrescentarDecimalPlanilha(saida, m.comprimento, 1);
            saida += ';';
            // The category that matched, as the standard export's id does.
            std::string_view nome = "sem categoria";
            if (static_cast<size_t>(celula) < cats->size()) {
              const auto& c = (*cats)[static_cast<size_t>(celula)];
              double lc = std::trunc(m.comprimento);
              auto n = nomePorId->find(c.ID);
              if (c.CompMinCm < lc && lc <= c.CompMaxCm && n != nomePorId->end()) nome = n->second;
            }
            acrescentarTextoPlanilha(saida, nome);
            saida += ';';
            saida += kBandasPlanilha[static_cast<size_t>(faixaVelocidade(m.velocidade))];
          } else {
            saida += ";;;";
          }
          saida += ';';
          saida += std::to_string(eixos);
          saida += ';';
          saida += std::to_string(tv);
          saida += ';';
          saida += std::to_string(to);
          saida += ';';
          const MascaraFalha falhas =
              l.valores[1] ? marcador->naJanelaDe(faixa, segundosParede(*l.valores[1]).value_or(0)) : 0;
          acrescentarTextoPlanilha(saida, textoQualidade(falhas));
          saida += "\r\n";
        });
    if (!r) {
      logf("[ERRO] Falha na exportação de passagens: {}", r.error().texto);
      return std::unexpected(r.error());
    }
    return lidas == kLotePassagens && cursor->ultimo < cursor->maximo;
  });
}

}  // namespace estacao
