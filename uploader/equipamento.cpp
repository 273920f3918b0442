#include "uploader/equipamento.h"

#include "uploader/contexto.h"

Resultado<int> lerIdEquipamento() {
  Banco* banco = contexto().banco;
  if (!banco) return falha("sql: database is closed");
  auto linha = banco->consultarLinha("SELECT id_equipamento FROM configuracoes_sistema LIMIT 1");
  if (!linha) return std::unexpected(linha.error());
  if (!*linha) return falha("sql: no rows in result set");
  return (*linha)->inteiro(0);
}
