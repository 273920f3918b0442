#include "uploader/inicializacao.h"

#include <memory>

#include "common/banco.h"
#include "common/configuracao.h"
#include "common/log.h"
#include "uploader/contexto.h"

void inicializarUploader() {
  escreverLog("Inicializando configurações do Worker...");
  carregarArquivoEnv();
  ContextoUploader ctx;
  ctx.apiKey = lerVariavel("API_KEY");
  ctx.diretorioAmostras = lerVariavelOu("AMOSTRAS_PATH", kDiretorioAmostrasPadrao);

  auto banco = Banco::preparar(lerConfigBanco());
  if (!banco) fatalf("Erro ao conectar no MySQL: {}", banco.error().texto);
  if (auto teste = (*banco)->testar(); !teste) fatalf("Erro ao pingar MySQL: {}", teste.error().texto);
  (*banco)->definirLimites(LimitesPool{5, 2, std::chrono::seconds(300)});

  // The pool lives as long as the process.
  static std::unique_ptr<Banco> pool;
  pool = std::move(*banco);
  ctx.banco = pool.get();
  definirContexto(std::move(ctx));
  escreverLog("Worker conectado ao MySQL com sucesso.");
}
