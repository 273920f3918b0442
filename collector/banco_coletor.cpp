/*
 * Opens the collectors' pool: prepare, test the connection, then apply the limits, returning the
 * first failing step's error without logging it.
 */
#include "collector/banco_coletor.h"

#include "common/log.h"

namespace estacao {

Resultado<std::unique_ptr<Banco>> inicializarBanco(const ConfiguracaoBanco& config, LimitesPool limites) {
  auto banco = Banco::preparar(config);
  if (!banco) return std::unexpected(banco.error());
  if (auto t = (*banco)->testar(); !t) return std::unexpected(t.error());
  (*banco)->definirLimites(limites);
  escreverLog("Conectado ao MariaDB/MySQL com sucesso.");
  return std::move(*banco);
}

}  // namespace estacao
