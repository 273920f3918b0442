#include <fmt/format.h>

#include "common/log.h"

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
  Banco& banco = ctx.banco;
  Parametros parametros;
  parametros.reserve(ids.size());
  for (int id : ids) parametros.emplace_back(static_cast<long long>(id));
  auto sql = fmt::format(consultas::kMarcarEnviados, tabela, listaMarcadores(ids.size()));
  auto r = banco.executar(sql, parametros);
  if (!r) return std::unexpected(r.error());
  return {};
}

Resultado<> acertarEntregasPendentes(const ContextoUploader& ctx) {
  if (!ctx.diario) return {};
  return acertarDiario(*ctx.diario, ctx.banco);
}

Resultado<> confirmarEntrega(const ContextoUploader& ctx, const EntradaDiario& entrada) {
  if (ctx.diario) {
    if (auto a = ctx.diario->anotar(entrada); !a) logf("[ERRO] Diário de entregas: {}", a.error().texto);
  }
  return marcarComoEnviados(ctx, entrada.evento ? kTabelaEventos : kTabelaAmostras, {static_cast<int>(entrada.id)});
}

void esquecerEntregas(const ContextoUploader& ctx, const std::vector<EntradaDiario>& marcadas) {
  if (!ctx.diario || marcadas.empty()) return;
  // Left in place on failure: marking them again is harmless.
  if (auto r = ctx.diario->retirar(marcadas); !r) logf("[ERRO] Diário de entregas: {}", r.error().texto);
}

}  // namespace estacao
