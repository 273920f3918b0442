// The station's equipment number, `id_equipamento` of the settings row, which
// the samples, the status and the events carry.
#pragma once

#include "common/banco.h"
#include "common/erro.h"

namespace estacao {

// Which row of `configuracoes_sistema` is read: the generators address it
// by its id, the uploader takes the table's first row without naming one.
enum class LinhaConfiguracoes {
  idUm,      // "... WHERE id = 1"
  primeira,  // "... LIMIT 1"
};

// `id_equipamento` of that row. Fails with the database's error, with
// "sql: no rows in result set" when there is no such row, and with the
// column's read error when the value is NULL. A caller that counts any
// failure as 0 says so with value_or(0).
Resultado<int> lerIdEquipamento(Banco& banco, LinhaConfiguracoes linha);

}  // namespace estacao
