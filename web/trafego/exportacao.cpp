/*
 * Builds the two streamed CSV exports. Each one reads the period and every table its rows need,
 * and replies with an error before any body when one of those reads fails. Only then does it set
 * the headers and place in res.produtor a batch function that appends rows and returns whether
 * another batch may follow. Cursors and loaded data sit behind shared pointers, so they live as
 * long as the closure, which holds the export database only by reference. Passage batches advance
 * an id cursor bounded by the period's id extent; window batches advance a (time, id) keyset.
 */
#include "web/trafego/exportacao.h"

#include <cmath>
#include <memory>
#include <utility>

#include "common/log.h"
#include "estacao/leituras_banco.h"
#include "web/http/resposta.h"
#include "web/site/consultas.h"
#include "web/trafego/produtor_lotes.h"

namespace estacao {

namespace {

// A batch that reads exactly its limit asks for another; one that reads fewer ends the body.
constexpr long long kLoteJanelas = 200;
constexpr long long kLotePassagens = 1000;  // ~100 KB of text: what one export holds at most

// "YYYY-MM-DD HH:MM:SS" to "YYYYMMDD-HHMM" for a file name.
std::string compacto(const std::string& dataHora) {
  // Keeps only the first 16 characters' digits and turns the space into '-': "1111-22-33 44:55:66"
  // gives "11112233-4455", and the seconds are dropped.
  std::string s;
  for (char c : dataHora.substr(0, 16)) {
    if (c >= '0' && c <= '9') s += c;
    if (c == ' ') s += '-';
  }
  return s;
}

// One row of kPassagensDaExportacao, measured.
PassagemExportada lerPassagem(const Linha& l, const Distancias& dist, const std::vector<Categoria>& cats,
                              MarcadorFalhas& marcador) {
  PassagemExportada p;
  // Columns: id, time, lane, travel time, axles, occupancy time; a NULL number reads as 0.
  p.id = l.inteiro64(0).value_or(0);
  // dataHora views the row's text, so the passage must be written before the row callback returns,
  // as the batch does.
  if (l.valores[1]) p.dataHora = *l.valores[1];
  p.faixa = l.inteiro(2).value_or(0);
  p.tempoVelocidade = l.inteiro(3).value_or(0);
  p.eixos = l.inteiro(4).value_or(0);
  p.tempoOcupacao = l.inteiro(5).value_or(0);
  // A travel time of zero or less leaves medida false and the measured fields at their defaults.
  if (p.tempoVelocidade > 0) {
    p.medida = true;
    p.m = medirPassagem(distanciaDaFaixa(dist, p.faixa), p.tempoVelocidade, p.tempoOcupacao);
    p.celula = celulaCategoria(p.m.comprimento, cats);
    p.banda = faixaVelocidade(p.m.velocidade);
    // The cell's category only when the length is within it: the last cell
    // also takes the vehicles that matched none.
    if (static_cast<size_t>(p.celula) < cats.size()) {
      const auto& c = cats[static_cast<size_t>(p.celula)];
      double lc = std::trunc(p.m.comprimento);
      // The length is truncated and then tested against the half-open range (min, max]: with a
      // maximum of 500, a length of 500.7 becomes 500 and fits, but 501.2 does not.
      if (c.CompMinCm < lc && lc <= c.CompMaxCm) p.categoria = &c;
    }
  }
  // A NULL time gives an empty mask; a time that cannot be parsed is looked up at second 0.
  p.falhas = l.valores[1] ? marcador.naJanelaDe(p.faixa, segundosParede(*l.valores[1]).value_or(0)) : 0;
  return p;
}

}  // namespace

void cabecalhosExportacao(Res& res, std::string_view prefixo, const PeriodoExportacao& p, std::string_view sufixo) {
  // The 200 status is set before any batch runs, so a later batch failure can only cut the body
  // short.
  res.status = 200;
  res.definirCabecalho("Content-Type", "text/csv; charset=utf-8");
  res.definirCabecalho("Content-Disposition", "attachment; filename=\"" + std::string(prefixo) + "_" +
                                                  compacto(p.inicio) + "_" + compacto(p.fim) + std::string(sufixo) +
                                                  ".csv\"");
  res.definirCabecalho("Cache-Control", "no-store");
}

void exportarPassagens(Ctx& ctx, const Req& req, Res& res, std::string_view sufixo, std::string cabeca,
                       const LeiturasDaExportacao& leituras, EscritaPassagem escrever) {
  // The period is checked before any database access, so a bad period never reaches the database.
  auto periodo = lerPeriodoExportacao(req, ctx.relogio.agora());
  if (!periodo) {
    responderErroTexto(res, 400, periodo.error().texto);
    return;
  }
  Banco& banco = ctx.bancoExportacao();
  // The period's extent in ids, through the date index; the batches then walk
  // the primary key between these ids only.
  auto extensao = banco.consultarLinha(consultas::kExtensaoPassagens, {periodo->inicio, periodo->fim});
  // Every read runs even after an earlier one fails; only the first failure, in the order tested
  // below, is logged.
  auto distancias = carregarDistancias(banco);
  auto categorias = carregarCategorias(banco);
  // With no leituras, a default Resultado counts as success.
  Resultado<> proprias = leituras ? leituras(banco) : Resultado<>{};
  auto falhas = falhasDoPeriodo(banco, *periodo, ctx.relogio.agora());
  if (!extensao || !*extensao || !distancias || !categorias || !proprias || !falhas) {
    Erro e = !extensao     ? extensao.error()
             : !distancias ? distancias.error()
             : !categorias ? categorias.error()
             : !proprias   ? proprias.error()
             : !falhas     ? falhas.error()
                           : Erro{"sem linha"};
    logf("[ERRO] Falha na exportação de passagens: {}", e.texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  const Linha& l = **extensao;
  // The extent row holds the count, the smallest id and the largest id.
  const long long total = l.inteiro64(0).value_or(0);
  struct Cursor {
    long long ultimo, maximo;
  };
  // The cursor holds the last id sent, starting one below the smallest id (e.g. 99 for 100).
  auto cursor = std::make_shared<Cursor>(Cursor{l.inteiro64(1).value_or(0) - 1, l.inteiro64(2).value_or(0)});
  cabecalhosExportacao(res, "passagens", *periodo, sufixo);
  res.definirCabecalho("X-Total-Linhas", std::to_string(total));
  // Moved behind shared pointers so the closure can copy them cheaply and they outlive this call.
  auto cats = std::make_shared<const std::vector<Categoria>>(std::move(*categorias));
  auto dist = std::make_shared<const Distancias>(std::move(*distancias));
  auto marcador = std::make_shared<MarcadorFalhas>(std::move(*falhas), lerTempoAmostra(banco));
  res.produtor = produtorEmLotes(std::move(cabeca), [&banco, p = *periodo, cursor, cats, dist, total, marcador,
                                                     escrever = std::move(escrever),
                                                     vaga = req.vaga](std::string& saida) -> Resultado<bool> {
    // A period with no passages ends at once, leaving only the header line.
    if (total == 0 || cursor->ultimo >= cursor->maximo) return false;
    long long lidas = 0;
    auto r = banco.consultar(consultas::kPassagensDaExportacao,
                             {cursor->ultimo, cursor->maximo, p.inicio, p.fim, kLotePassagens}, [&](const Linha& l) {
                               ++lidas;
                               PassagemExportada passagem = lerPassagem(l, *dist, *cats, *marcador);
                               // The cursor moves row by row, so after a failure it still names
                               // the last passage written.
                               cursor->ultimo = passagem.id;
                               escrever(saida, passagem);
                             });
    if (!r) {
      logf("[ERRO] Falha na exportação de passagens: {}", r.error().texto);
      return std::unexpected(r.error());
    }
    // With 2500 rows the batches read 1000, 1000 and 500, and the third returns false; a full
    // batch that reaches the largest id also stops, saving one empty query.
    return lidas == kLotePassagens && cursor->ultimo < cursor->maximo;
  });
}

void exportarJanelas(Ctx& ctx, const Req& req, Res& res, std::string_view sufixo, std::string_view consulta,
                     const LeiturasDaExportacao& leituras, const std::function<std::string()>& cabeca,
                     EscritaJanela escrever) {
  auto periodo = lerPeriodoExportacao(req, ctx.relogio.agora());
  if (!periodo) {
    responderErroTexto(res, 400, periodo.error().texto);
    return;
  }
  Banco& banco = ctx.bancoExportacao();
  // Logs the error and replies 500; callers use return falhar(...) to leave at once.
  auto falhar = [&](const Erro& e) {
    logf("[ERRO] Falha na exportação de amostras: {}", e.texto);
    responderErroTexto(res, 500, "Erro interno");
  };
  if (leituras) {
    // The export's own reads come before the failure intervals, as exportacao.h states.
    if (auto r = leituras(banco); !r) return falhar(r.error());
  }
  auto falhas = falhasDoPeriodo(banco, *periodo, ctx.relogio.agora());
  if (!falhas) return falhar(falhas.error());
  cabecalhosExportacao(res, "amostras", *periodo, sufixo);
  struct Cursor {
    std::string janela = "0000-00-00 00:00:00";  // keyset: last (data_hora_janela, id) sent
    long long id = 0;
  };
  auto cursor = std::make_shared<Cursor>();
  auto intervalos = std::make_shared<const std::vector<IntervaloFalha>>(std::move(*falhas));
  // cabeca() is called only here, after every read has succeeded.
  res.produtor = produtorEmLotes(cabeca(), [&banco, consulta, p = *periodo, cursor, intervalos,
                                            escrever = std::move(escrever),
                                            vaga = req.vaga](std::string& saida) -> Resultado<bool> {
    long long lidas = 0;
    std::vector<std::pair<std::string, std::string>> janelas;
    // The keyset's time is passed twice, followed by its id, in the order the query's parameters
    // expect.
    auto r = banco.consultar(consulta, {p.inicio, p.fim, cursor->janela, cursor->janela, cursor->id, kLoteJanelas},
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
    // Rows are collected first and written after the query finishes, so escrever never runs inside
    // the database callback.
    for (const auto& [janela, nome] : janelas) escrever(saida, janela, nome, *intervalos);
    // A batch of exactly 200 asks for one more, which may come back empty and end the body.
    return lidas == kLoteJanelas;
  });
}

}  // namespace estacao
