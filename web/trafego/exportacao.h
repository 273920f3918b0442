// What the samples page's exports share, in the standard CSV
// (handler_exportar) and in the pt-BR spreadsheet format (handler_planilha):
// the period and everything the rows need are read before the reply starts,
// so a bad period gives a 400 with its message and a database that is down a
// 500 "Erro interno" rather than an empty file; then the download's headers;
// then the body, streamed: the period's rows are read in batches (passages by
// id, windows by (time, id)) while the reply is sent, so a year costs the
// same memory as an hour. Each export only writes its own lines. The export's
// place (Requisicao::vaga) is held until its body is done or its client gone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/banco.h"
#include "common/erro.h"
#include "estacao/classificacao.h"
#include "estacao/qualidade.h"
#include "web/site/rotas.h"
#include "web/trafego/periodo_exportacao.h"

namespace estacao {

// An export's own reads, made before the lanes' failure intervals are read;
// a failure of theirs ends the set-up as a failure of the shared reads does.
using LeiturasDaExportacao = std::function<Resultado<>(Banco&)>;

// Status 200 and the headers of a CSV download named
// "<prefixo>_<start>_<end><sufixo>.csv", the times as YYYYMMDD-HHMM; not
// to be stored.
void cabecalhosExportacao(Res& res, std::string_view prefixo, const PeriodoExportacao& p, std::string_view sufixo);

// One passage of the period as the sampler measures it.
struct PassagemExportada {
  long long id = 0;
  std::string_view dataHora;  // "YYYY-MM-DD HH:MM:SS"; empty when NULL
  int faixa = 0, tempoVelocidade = 0, eixos = 0, tempoOcupacao = 0;
  // Speed, length, counter cell and speed band: only when medida (a travel
  // time above zero).
  bool medida = false;
  Medida m;
  int celula = 0;
  int banda = 0;  // faixaVelocidade of the speed
  // The category in that cell when the length is within it; none for a
  // vehicle that matched no category.
  const Categoria* categoria = nullptr;
  MascaraFalha falhas = 0;  // the lane's failure states in the passage's sampling window
};

// Appends the lines of one passage to `saida`.
using EscritaPassagem = std::function<void(std::string& saida, const PassagemExportada& p)>;

// The per-passage export of the period the request names. Reads the period
// (400 with its message), then the period's extent in ids, the lanes'
// distances, the categories, `leituras` and the failure intervals; when any
// of those fails (the first in that order is logged as "[ERRO] Falha na
// exportação de passagens: ..."), replies 500 "Erro interno". Otherwise sets
// the headers (cabecalhosExportacao "passagens" and the line count in
// "X-Total-Linhas") and a body of `cabeca` followed by `escrever`'s lines
// for every passage of the period, in id order. A batch that fails is logged
// the same way and cuts the body short.
void exportarPassagens(Ctx& ctx, const Req& req, Res& res, std::string_view sufixo, std::string cabeca,
                       const LeiturasDaExportacao& leituras, EscritaPassagem escrever);

// Appends the lines of one window (its row's time and file name, "vazio"
// for a window without passages) to `saida`; `falhas` are the period's
// failure intervals.
using EscritaJanela = std::function<void(std::string& saida, const std::string& janela, const std::string& nome,
                                         const std::vector<IntervaloFalha>& falhas)>;

// The per-window export of the period the request names. Reads the period
// (400 with its message), then `leituras` and the failure intervals; when
// either fails (logged as "[ERRO] Falha na exportação de amostras: ..."),
// replies 500 "Erro interno". Otherwise sets the headers
// (cabecalhosExportacao "amostras") and a body of `cabeca()` (asked after
// the reads) followed by `escrever`'s lines for every window that `consulta`
// returns (parameters: start, end, then the keyset's time, time, id and the
// batch size; columns id, time, file name), in that order.
void exportarJanelas(Ctx& ctx, const Req& req, Res& res, std::string_view sufixo, std::string_view consulta,
                     const LeiturasDaExportacao& leituras, const std::function<std::string()>& cabeca,
                     EscritaJanela escrever);

}  // namespace estacao
