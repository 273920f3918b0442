#include "uploader/equipamento.h"

#include "estacao/equipamento.h"

namespace estacao {

Resultado<int> lerIdEquipamento(const ContextoUploader& ctx) {
  if (!ctx.banco) return falha("sql: database is closed");
  return lerIdEquipamento(*ctx.banco, LinhaConfiguracoes::primeira);
}

}  // namespace estacao
