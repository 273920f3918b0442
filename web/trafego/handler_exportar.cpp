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
// The two CSV replies are streamed (web/trafego/exportacao): rows are read in
// batches (windows by (time, id), passages by id) while the reply is sent, so
// a year costs the same memory as an hour. The passages reply announces its line count in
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
#include "web/trafego/exportacao.h"
#include "web/trafego/periodo_exportacao.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

const char* const kBandas[] = {"abaixo de 40", "40 a 60", "60 a 80", "80 a 100", "100 a 120", "120 a 140", "140 ou mais"};

std::string numero(long long v) { return std::to_string(v); }

std::string decimal(double v, int casas) {
  char t[64];
  std::snprintf(t, sizeof t, "%.*f", casas, v);
  return t;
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
  std::string raiz = ctx.config.caminhos.amostras;
  exportarJanelas(
      ctx, req, res, "", consultas::kJanelasDaExportacao,
      // Checked before the reply starts, so a database that is down gives a
      // 500 rather than an empty file.
      [](Banco& banco) { return banco.testar(); }, cabecalhoAmostrasCSV,
      [raiz](std::string& saida, const std::string& janela, const std::string& nome,
             const std::vector<IntervaloFalha>& falhas) { linhasDaJanela(saida, raiz, janela, nome, falhas); });
}

void RotaAPIPassagensCSV(Ctx& ctx, const Req& req, Res& res) {
  std::string cabeca =
      "id,data_hora_registro,faixa,velocidade_kmh,comprimento_cm,categoria_id,categoria_celula,faixa_velocidade,"
      "eixos,tempo_velocidade_ms,tempo_ocupacao_ms,qualidade\r\n";
  exportarPassagens(ctx, req, res, "", std::move(cabeca), {}, [](std::string& saida, const PassagemExportada& p) {
    saida += numero(p.id);
    saida += ',';
    saida += p.dataHora;
    saida += ',' + numero(p.faixa) + ',';
    if (p.medida) {
      saida += decimal(p.m.velocidade, 2) + ',' + decimal(p.m.comprimento, 1) + ',';
      // The id of the category in that cell when it is the one that matched;
      // none for the vehicles that matched no category.
      if (p.categoria) saida += numero(p.categoria->ID);
      saida += ',' + numero(p.celula) + ',';
      saida += kBandas[p.banda];
    } else {
      saida += ",,,,";
    }
    saida += ',' + numero(p.eixos) + ',' + numero(p.tempoVelocidade) + ',' + numero(p.tempoOcupacao) + ',';
    if (p.falhas) saida += textoFalhas(p.falhas);
    else saida += "ok";
    saida += "\r\n";
  });
}

}  // namespace estacao
