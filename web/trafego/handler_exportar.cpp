// Opening and exporting samples and passages, for the samples page:
// - "/api/amostras/janela?nome=": one window's per-lane table, read from its
//   sample file;
// - "/api/amostras/arquivo?nome=[&baixar=1]": the sample file as stored;
// - "/api/amostras/csv?inicio=&fim=": per window and lane of a period, the
//   counts per length category and speed band and the lane means;
// - "/api/passagens/csv?inicio=&fim=": one line per passage of a period, with
//   its speed, length, category and band as the sampler computes them.
// Both end with a "qualidade" column: "ok", or the failure states of the
// lane's loops (estacao/qualidade) during the row's window (the passage's
// sampling window), e.g. "tagarela": such counts are not to be trusted.
// The two CSV replies are streamed: rows are read in batches (windows by
// (time, id), passages by id) while the reply is sent, so a year costs the
// same memory as an hour. The passages reply announces its line count in
// "X-Total-Linhas" so the page can show progress.
#include <cmath>
#include <cstdio>
#include <memory>

#include "common/log.h"
#include "common/tempo.h"
#include "estacao/classificacao.h"
#include "estacao/leituras_banco.h"
#include "estacao/qualidade.h"
#include "web/trafego/amostra_arquivo.h"
#include "web/site/consultas.h"
#include "web/trafego/csv.h"
#include "web/trafego/periodo_exportacao.h"
#include "web/trafego/produtor_lotes.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

constexpr long long kLoteJanelas = 200;
constexpr long long kLotePassagens = 1000;  // ~100 KB of text: what one export holds at most

const char* const kBandas[] = {"abaixo de 40", "40 a 60", "60 a 80", "80 a 100", "100 a 120", "120 a 140", "140 ou mais"};

std::string numero(long long v) { return std::to_string(v); }

std::string decimal(double v, int casas) {
  char t[64];
  std::snprintf(t, sizeof t, "%.*f", casas, v);
  return t;
}

// "YYYY-MM-DD HH:MM:SS" to "YYYYMMDD-HHMM" for a file name.
std::string compacto(const std::string& dataHora) {
  std::string s;
  for (char c : dataHora.substr(0, 16)) {
    if (c >= '0' && c <= '9') s += c;
    if (c == ' ') s += '-';
  }
  return s;
}

void cabecalhosCSV(Res& res, const std::string& prefixo, const PeriodoExportacao& p) {
  res.status = 200;
  res.definirCabecalho("Content-Type", "text/csv; charset=utf-8");
  res.definirCabecalho("Content-Disposition", "attachment; filename=\"" + prefixo + "_" + compacto(p.inicio) + "_" +
                                                  compacto(p.fim) + ".csv\"");
  res.definirCabecalho("Cache-Control", "no-store");
}

// The named sample's file, or a reply already given (404, 500).
std::optional<std::filesystem::path> amostraPedida(Ctx& ctx, const Req& req, Res& res) {
  auto caminho = localizarAmostra(ctx.banco, ctx.config.caminhos.amostras, req.parametro("nome"));
  if (!caminho) {
    logf("[ERRO] Falha ao procurar a amostra: {}", caminho.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return std::nullopt;
  }
  if (!*caminho) {
    responderErroTexto(res, 404, "Amostra não encontrada");
    return std::nullopt;
  }
  return **caminho;
}

template <class A>
Json lista(const A& a) {
  Json j = Json::array();
  for (auto v : a) j.push_back(v);
  return j;
}

std::string cabecalhoAmostrasCSV() {
  std::string s = "data_hora_janela,nome_arquivo,faixa";
  for (int i = 1; i <= 10; ++i) s += ",categoria_" + std::to_string(i);
  for (const char* b : {"abaixo_40", "40_60", "60_80", "80_100", "100_120", "120_140", "140_ou_mais"}) {
    s += std::string(",velocidade_") + b;
  }
  return s + ",velocidade_media,comprimento_medio,gap_medio,situacao,qualidade\r\n";
}

// The lines of one window: one per lane of its file, or one line saying why
// the file gave none.
void linhasDaJanela(std::string& saida, const std::string& raiz, const std::string& janela, const std::string& nome,
                    const std::vector<IntervaloFalha>& falhas) {
  std::filesystem::path base = raiz.empty() ? std::filesystem::path("./amostras") : std::filesystem::path(raiz);
  auto texto = lerArquivoInteiro(base / nome);
  std::string situacao;
  if (!texto) situacao = texto.error().texto;
  Resultado<TabelaAmostra> tabela = texto ? lerTabelaAmostra(*texto) : std::unexpected(texto.error());
  if (texto && !tabela) situacao = tabela.error().texto;
  if (!tabela || tabela->faixas.empty()) {
    if (situacao.empty()) situacao = "sem faixas";
    std::string linha;
    acrescentarCampoCSV(linha, janela);
    linha += ',';
    acrescentarCampoCSV(linha, nome);
    linha += std::string(1 + 1 + 10 + 7 + 3, ',');
    acrescentarCampoCSV(linha, situacao);
    saida += linha + ",\r\n";
    return;
  }
  // The window the lanes' counts cover: the row's time is its start, except
  // for the classic layout ("data_hora_amostra" as local text), whose row
  // and file name its end.
  const long long duracao = 60LL * (tabela->tempoAmostra > 0 ? tabela->tempoAmostra : 15);
  const bool classica = tabela->data.size() > 10 && tabela->data[10] == ' ';
  const long long inicio = segundosParede(janela).value_or(0) - (classica ? duracao : 0);
  const long long fim = inicio + duracao;
  for (const auto& f : tabela->faixas) {
    acrescentarCampoCSV(saida, janela);
    saida += ',';
    acrescentarCampoCSV(saida, nome);
    saida += ',' + numero(f.faixa);
    for (auto c : f.categorias) saida += ',' + numero(c);
    for (int i = 0; i < 7; ++i) saida += ',' + numero(f.velocidades[i]);
    saida += ',' + numero(f.velocidadeMedia) + ',' + numero(f.comprimentoMedio) + ',' + numero(f.gapMedio) + ",,";
    saida += textoQualidade(falhasNaJanela(falhas, f.faixa, inicio, fim)) + "\r\n";
  }
}

}  // namespace

void RotaAPIAmostraJanela(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  auto caminho = amostraPedida(ctx, req, res);
  if (!caminho) return;
  auto texto = lerArquivoInteiro(*caminho);
  if (!texto) {
    responderErroTexto(res, 404, "Arquivo da amostra não encontrado");
    return;
  }
  auto tabela = lerTabelaAmostra(*texto);
  if (!tabela) {
    responderErroTexto(res, 422, "Arquivo da amostra ilegível");
    return;
  }
  Json faixas = Json::array();
  for (const auto& f : tabela->faixas) {
    Json j;
    j["faixa"] = f.faixa;
    j["categorias"] = lista(f.categorias);
    j["velocidades"] = lista(f.velocidades);
    j["velocidade_media"] = f.velocidadeMedia;
    j["comprimento_medio"] = f.comprimentoMedio;
    j["gap_medio"] = f.gapMedio;
    faixas.push_back(std::move(j));
  }
  // The categories' names, in cell order, for the table's headers.
  Json nomes = Json::array();
  auto r = ctx.banco.consultar(consultas::kNomesCategorias, {}, [&](const Linha& l) {
    if (nomes.size() < 10) nomes.push_back(l.texto(0).value_or(""));
  });
  if (!r) logf("[ERRO] Falha ao ler as descrições das categorias: {}", r.error().texto);
  Json j;
  j["nome_arquivo"] = req.parametro("nome");
  j["nomes_categorias"] = std::move(nomes);
  j["data_amostra"] = tabela->data;
  j["tempo_amostra"] = tabela->tempoAmostra;
  j["faixas"] = std::move(faixas);
  responderJSON(res, j);
}

void RotaAPIAmostraArquivo(Ctx& ctx, const Req& req, Res& res) {
  auto caminho = amostraPedida(ctx, req, res);
  if (!caminho) return;
  auto texto = lerArquivoInteiro(*caminho);
  if (!texto) {
    responderErroTexto(res, 404, "Arquivo da amostra não encontrado");
    return;
  }
  res.status = 200;
  res.definirConteudo(std::move(*texto), "application/json");
  if (req.parametro("baixar") == "1") {
    std::string nome = req.parametro("nome");
    for (char& c : nome) if (c == '/') c = '_';
    res.definirCabecalho("Content-Disposition", "attachment; filename=\"" + nome + "\"");
  }
}

void RotaAPIAmostrasCSV(Ctx& ctx, const Req& req, Res& res) {
  auto periodo = lerPeriodoExportacao(req, ctx.relogio.agora());
  if (!periodo) {
    responderErroTexto(res, 400, periodo.error().texto);
    return;
  }
  // Checked before the reply starts, so a database that is down gives a 500
  // rather than an empty file.
  if (auto t = ctx.banco.testar(); !t) {
    logf("[ERRO] Falha na exportação de amostras: {}", t.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  auto falhas = falhasDoPeriodo(ctx.banco, *periodo, ctx.relogio.agora());
  if (!falhas) {
    logf("[ERRO] Falha na exportação de amostras: {}", falhas.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  auto intervalos = std::make_shared<std::vector<IntervaloFalha>>(std::move(*falhas));
  cabecalhosCSV(res, "amostras", *periodo);
  struct Cursor {
    std::string janela;  // keyset: last (data_hora_janela, id) sent
    long long id = 0;
  };
  auto cursor = std::make_shared<Cursor>();
  cursor->janela = "0000-00-00 00:00:00";
  Banco& banco = ctx.banco;
  std::string raiz = ctx.config.caminhos.amostras;
  PeriodoExportacao p = *periodo;
  // The export's place is held until its body is done (or its client gone).
  res.produtor = produtorEmLotes(cabecalhoAmostrasCSV(), [&banco, raiz, p, cursor, intervalos, vaga = req.vaga](std::string& saida) -> Resultado<bool> {
    long long lidas = 0;
    std::vector<std::pair<std::string, std::string>> janelas;
    auto r = banco.consultar(
        consultas::kJanelasDaExportacao,
        {p.inicio, p.fim, cursor->janela, cursor->janela, cursor->id, kLoteJanelas}, [&](const Linha& l) {
          ++lidas;
          cursor->id = l.inteiro64(0).value_or(0);
          cursor->janela = l.texto(1).value_or("");
          janelas.emplace_back(cursor->janela, l.texto(2).value_or(""));
        });
    if (!r) {
      logf("[ERRO] Falha na exportação de amostras: {}", r.error().texto);
      return std::unexpected(r.error());
    }
    for (const auto& [janela, nome] : janelas) linhasDaJanela(saida, raiz, janela, nome, *intervalos);
    return lidas == kLoteJanelas;
  });
}

void RotaAPIPassagensCSV(Ctx& ctx, const Req& req, Res& res) {
  auto periodo = lerPeriodoExportacao(req, ctx.relogio.agora());
  if (!periodo) {
    responderErroTexto(res, 400, periodo.error().texto);
    return;
  }
  Banco& banco = ctx.banco;
  // The period's extent in ids, through the date index; the batches then walk
  // the primary key between these ids only.
  auto extensao = banco.consultarLinha(consultas::kExtensaoPassagens, {periodo->inicio, periodo->fim});
  auto distancias = carregarDistancias(banco);
  auto categorias = carregarCategorias(banco);
  auto falhas = falhasDoPeriodo(banco, *periodo, ctx.relogio.agora());
  if (!extensao || !*extensao || !distancias || !categorias || !falhas) {
    Erro e = !extensao    ? extensao.error()
             : !distancias ? distancias.error()
             : !categorias ? categorias.error()
             : !falhas     ? falhas.error()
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
  cabecalhosCSV(res, "passagens", *periodo);
  res.definirCabecalho("X-Total-Linhas", std::to_string(total));
  auto cats = std::make_shared<std::vector<Categoria>>(std::move(*categorias));
  auto dist = std::make_shared<Distancias>(std::move(*distancias));
  PeriodoExportacao p = *periodo;
  std::string cabeca =
      "id,data_hora_registro,faixa,velocidade_kmh,comprimento_cm,categoria_id,categoria_celula,faixa_velocidade,"
      "eixos,tempo_velocidade_ms,tempo_ocupacao_ms,qualidade\r\n";
  auto marcador = std::make_shared<MarcadorFalhas>(std::move(*falhas), lerTempoAmostra(banco));
  res.produtor = produtorEmLotes(cabeca, [&banco, p, cursor, cats, dist, total, marcador, vaga = req.vaga](std::string& saida) -> Resultado<bool> {
    if (total == 0 || cursor->ultimo >= cursor->maximo) return false;
    long long lidas = 0;
    auto r = banco.consultar(
        consultas::kPassagensDaExportacao,
        {cursor->ultimo, cursor->maximo, p.inicio, p.fim, kLotePassagens}, [&](const Linha& l) {
          ++lidas;
          long long id = l.inteiro64(0).value_or(0);
          cursor->ultimo = id;
          int faixa = l.inteiro(2).value_or(0), tv = l.inteiro(3).value_or(0), eixos = l.inteiro(4).value_or(0),
              to = l.inteiro(5).value_or(0);
          saida += numero(id);
          saida += ',';
          saida += l.valores[1].value_or("");
          saida += ',' + numero(faixa) + ',';
          if (tv > 0) {
            Medida m = medirPassagem(distanciaDaFaixa(*dist, faixa), tv, to);
            int celula = celulaCategoria(m.comprimento, *cats);
            saida += decimal(m.velocidade, 2) + ',' + decimal(m.comprimento, 1) + ',';
            // The id of the category in that cell when it is the one that
            // matched; none for the vehicles that matched no category.
            if (static_cast<size_t>(celula) < cats->size()) {
              const auto& c = (*cats)[static_cast<size_t>(celula)];
              double lc = std::trunc(m.comprimento);
              if (c.CompMinCm < lc && lc <= c.CompMaxCm) saida += numero(c.ID);
            }
            saida += ',' + numero(celula) + ',';
            saida += kBandas[faixaVelocidade(m.velocidade)];
          } else {
            saida += ",,,,";
          }
          saida += ',' + numero(eixos) + ',' + numero(tv) + ',' + numero(to) + ',';
          const MascaraFalha falhas =
              l.valores[1] ? marcador->naJanelaDe(faixa, segundosParede(*l.valores[1]).value_or(0)) : 0;
          if (falhas) saida += textoFalhas(falhas);
          else saida += "ok";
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
