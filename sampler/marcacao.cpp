/*
 * Splits an id list into bulk updates of at most kMaxIdsPorComando placeholders and runs each of
 * them.
 */
#include "sampler/marcacao.h"

#include <algorithm>
#include <optional>

namespace estacao {

Resultado<> marcarEmLote(ExecutorSql& banco, std::string_view prefixo, std::span<const long long> ids) {
  std::optional<Erro> primeiraFalha;
  // For example, 4500 ids run as statements of 2000, 2000 and 500 ids. Later chunks still run
  // after an earlier one fails.
  for (size_t inicio = 0; inicio < ids.size(); inicio += kMaxIdsPorComando) {
    size_t n = std::min(kMaxIdsPorComando, ids.size() - inicio);
    std::string sql(prefixo);
    sql += listaMarcadores(n);
    sql += ')';
    Parametros ps;
    ps.reserve(n);
    for (size_t i = inicio; i < inicio + n; ++i) ps.emplace_back(ids[i]);
    auto r = banco.executar(sql, ps);
    if (!r && !primeiraFalha) primeiraFalha = r.error();
  }
  if (primeiraFalha) return std::unexpected(*primeiraFalha);
  return {};
}

}  // namespace estacao
