#include "collector/banco_coletor.h"

#include "common/configuracao.h"
#include "common/log.h"

Resultado<std::unique_ptr<Banco>> inicializarBanco() {
  carregarArquivoEnv();
  auto banco = Banco::preparar(lerConfigBanco());
  if (!banco) return std::unexpected(banco.error());
  if (auto t = (*banco)->testar(); !t) return std::unexpected(t.error());
  (*banco)->definirLimites(LimitesPool{10, 5, std::chrono::seconds(180)});
  escreverLog("Conectado ao MariaDB/MySQL com sucesso.");
  return std::move(*banco);
}
