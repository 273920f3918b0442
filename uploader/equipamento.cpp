#include "uploader/equipamento.h"

#include "uploader/consultas.h"

Resultado<int> lerIdEquipamento(const ContextoUploader& ctx) {
  Banco* banco = ctx.banco;
  if (!banco) return falha("sql: database is closed");
  auto linha = banco->consultarLinha(consultas::kIdEquipamento);
  if (!linha) return std::unexpected(linha.error());
  if (!*linha) return falha("sql: no rows in result set");
  return (*linha)->inteiro(0);
}
