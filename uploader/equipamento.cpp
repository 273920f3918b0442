#include "uploader/equipamento.h"

#include "common/equipamento.h"

Resultado<int> lerIdEquipamento(const ContextoUploader& ctx) {
  if (!ctx.banco) return falha("sql: database is closed");
  return lerIdEquipamento(*ctx.banco, LinhaConfiguracoes::primeira);
}
