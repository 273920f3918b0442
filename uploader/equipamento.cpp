/*
 * Reads the equipment number from the first settings row of the context's database.
 */
#include "uploader/equipamento.h"

#include "estacao/equipamento.h"

namespace estacao {

Resultado<int> lerIdEquipamento(const ContextoUploader& ctx) {
  return lerIdEquipamento(ctx.banco, LinhaConfiguracoes::primeira);
}

}  // namespace estacao
