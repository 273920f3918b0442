/*
 * Writes passages and events to the database, one row at a time or in batches. A single insert
 * takes the statement with a receipt-time column only when a time is given. A batch splits the
 * rows into runs of the same kind and sends each run in power-of-two slices of at most 512 rows,
 * so only a few SQL shapes are ever built. falhaPassageira sorts failures into those the row
 * itself caused and all the rest.
 */
#include "collector/registros.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "collector/consultas.h"

namespace estacao {

namespace {
// Keeps only the error of the execution; the result value is discarded.
Resultado<> executar(ExecutorSql& banco, std::string_view sql, const Parametros& ps) {
  auto r = banco.executar(sql, ps);
  if (!r) return std::unexpected(r.error());
  return {};
}
}  // namespace

Resultado<> inserirLeituraTrafego(Banco& banco, const LeituraTrafego& p, std::optional<Instante> recebidoEm) {
  Parametros ps{static_cast<long long>(p.mensagem), static_cast<long long>(p.faixa),
                static_cast<long long>(p.tempoVelocidadeMs), static_cast<long long>(p.eixos),
                static_cast<long long>(p.tempoOcupacaoMs)};
  if (!recebidoEm) {
    return executar(banco, consultas::kInserirPassagem, ps);
  }
  // The formatted receipt time becomes the sixth parameter, matching the dated statement.
  ps.emplace_back(textoDataHora(*recebidoEm));
  return executar(banco, consultas::kInserirPassagemDatada, ps);
}

Resultado<> inserirEvento(Banco& banco, const EventoPlaca& e, std::optional<Instante> recebidoEm) {
  Parametros ps{static_cast<long long>(e.mensagem), static_cast<long long>(e.codigo)};
  if (!recebidoEm) return executar(banco, consultas::kInserirEvento, ps);
  ps.emplace_back(textoDataHora(*recebidoEm));
  return executar(banco, consultas::kInserirEventoDatado, ps);
}

bool falhaPassageira(const Erro& erro) {
  // Server errors about the row's values: bad NULL, duplicate key, out of
  // range, truncated, bad date-time, wrong value, too long, foreign key,
  // failed CHECK constraint.
  static constexpr std::array<int, 9> kRecusaDaLinha{1048, 1062, 1264, 1265, 1292, 1366, 1406, 1452, 4025};
  // Any error not raised by the server, or a server code outside the list, counts as passageira.
  // Only these nine row-level refusals return false.
  return erro.tipo != TipoErro::banco ||
         std::find(kRecusaDaLinha.begin(), kRecusaDaLinha.end(), erro.codigo) == kRecusaDaLinha.end();
}

namespace {
// The largest of 1, 2, 4 ... 512 that is at most n.
std::size_t tamanhoFatia(std::size_t n) {
  // n = 5 gives 4, n = 1000 gives 512. A run is never empty, so n is at least 1 here.
  std::size_t t = 1;
  while (t * 2 <= n && t * 2 <= 512) t *= 2;
  return t;
}

std::string sqlLote(bool passagem, std::size_t n) {
  std::string sql(passagem ? consultas::kLotePassagens : consultas::kLoteEventos);
  std::string_view linha = passagem ? consultas::kLinhaLotePassagens : consultas::kLinhaLoteEventos;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) sql += ", ";
    sql += linha;
  }
  return sql;
}
}  // namespace

// Five passages then three events go out as slices of 4, 1, 2 and 1 rows, in four statements. The
// first failing slice stops the batch, and the slices already sent stay written.
Resultado<> inserirLote(ExecutorSql& banco, std::span<const LinhaLote> linhas) {
  std::size_t i = 0;
  while (i < linhas.size()) {
    bool passagem = linhas[i].passagem;
    std::size_t fimCorrida = i;
    while (fimCorrida < linhas.size() && linhas[fimCorrida].passagem == passagem) ++fimCorrida;
    std::size_t n = tamanhoFatia(fimCorrida - i);
    Parametros ps;
    // Six is the widest row: five passage fields plus the receipt time.
    ps.reserve(n * 6);
    for (std::size_t k = i; k < i + n; ++k) {
      const LinhaLote& l = linhas[k];
      if (passagem) {
        ps.emplace_back(static_cast<long long>(l.leitura.mensagem));
        ps.emplace_back(static_cast<long long>(l.leitura.faixa));
        ps.emplace_back(static_cast<long long>(l.leitura.tempoVelocidadeMs));
        ps.emplace_back(static_cast<long long>(l.leitura.eixos));
        ps.emplace_back(static_cast<long long>(l.leitura.tempoOcupacaoMs));
      } else {
        ps.emplace_back(static_cast<long long>(l.evento.mensagem));
        ps.emplace_back(static_cast<long long>(l.evento.codigo));
      }
      // A null keeps every row at the same parameter count, so the repeated row text of sqlLote
      // fits rows with and without a time.
      if (l.recebidoEm) ps.emplace_back(textoDataHora(*l.recebidoEm));
      else ps.emplace_back(nullptr);
    }
    if (auto r = executar(banco, sqlLote(passagem, n), ps); !r) return r;
    i += n;
  }
  return {};
}

std::string textoDataHoraMilissegundos(Instante t) {
  // For instants before the epoch the remainder is negative: -1250 ms gives -250, corrected to
  // 750.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  return textoDataHora(t) + fmt::format(".{:03}", ms);
}

}  // namespace estacao
