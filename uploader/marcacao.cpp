#include <fmt/format.h>

#include "uploader/consultas.h"
#include "uploader/contexto.h"
#include "uploader/sincronizacao.h"

namespace estacao {

Resultado<> marcarComoEnviados(const ContextoUploader& ctx, std::string_view tabela, const std::vector<int>& ids) {
  // The table name is the only text put into the statement: it must be one of
  // the two known tables, never a value from elsewhere.
  if (tabela != kTabelaEventos && tabela != kTabelaAmostras) {
    return falha(fmt::format("tabela não permitida: {}", tabela));
  }
  if (ids.empty()) return falha("nenhum id para marcar");
  Banco* banco = ctx.banco;
  if (!banco) return falha("sql: database is closed");
  Parametros parametros;
  parametros.reserve(ids.size());
  for (int id : ids) parametros.emplace_back(static_cast<long long>(id));
  auto sql = fmt::format(consultas::kMarcarEnviados, tabela, listaMarcadores(ids.size()));
  auto r = banco->executar(sql, parametros);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace estacao
