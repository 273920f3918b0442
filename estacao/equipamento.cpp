/*
 * Reads the equipment number from the settings row, choosing by the caller's enum between the
 * query keyed on id 1 and the first-row query, and turning an empty result into an error.
 */
#include "estacao/equipamento.h"

#include <string_view>

namespace estacao {

namespace {
constexpr std::string_view kPorId = "SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1";
constexpr std::string_view kPrimeira = "SELECT id_equipamento FROM configuracoes_sistema LIMIT 1";
}  // namespace

Resultado<int> lerIdEquipamento(Banco& banco, LinhaConfiguracoes linha) {
  auto r = banco.consultarLinha(linha == LinhaConfiguracoes::idUm ? kPorId : kPrimeira);
  if (!r) return std::unexpected(r.error());
  if (!*r) return falha("sql: no rows in result set");
  return (*r)->inteiro(0);
}

}  // namespace estacao
