// The equipment number sent with status and events.
#pragma once

#include "common/erro.h"
#include "uploader/contexto.h"

namespace estacao {

// `id_equipamento` of the first settings row; fails on a database error, when
// the table has no row ("sql: no rows in result set") or when the value is NULL.
Resultado<int> lerIdEquipamento(const ContextoUploader& ctx);

}  // namespace estacao
