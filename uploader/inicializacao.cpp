#include "uploader/inicializacao.h"

#include "common/configuracao.h"
#include "common/fuso_horario.h"
#include "common/log.h"
#include "uploader/opcoes_uploader.h"

namespace estacao {

ConfiguracaoUploader lerConfiguracaoUploader(const ValoresOpcoes& v) {
  ConfiguracaoUploader c;
  c.banco = lerConfiguracaoBanco(v);
  c.chaveAPI = v.texto("API_KEY");
  c.urlAPI = v.texto("API_URL");
  c.urlAPIPadrao = v.texto("API_URL_PADRAO");
  c.diretorioAmostras = v.texto("AMOSTRAS_PATH");
  c.limitesDisco = lerLimitesDisco(v);
  c.envioAmostrasCron = v.texto("ENVIO_AMOSTRAS_CRON");
  c.diario = v.texto("UPLOADER_DIARIO");
  return c;
}

Uploader inicializarUploader() {
  escreverLog("Inicializando configurações do Worker...");
  carregarArquivoEnv();
  ConfiguracaoUploader config = lerConfiguracaoUploader(lerOpcoesDoAmbiente(opcoesUploader()));

  auto banco = Banco::preparar(config.banco);
  if (!banco) fatalf("Erro ao conectar no MySQL: {}", banco.error().texto);
  if (auto teste = (*banco)->testar(); !teste) fatalf("Erro ao pingar MySQL: {}", teste.error().texto);
  if (auto f = exigirMesmoFusoHorario(**banco); !f) {
    logf("[AVISO] Fuso horário do banco não verificado: {}", f.error().texto);
  }
  (*banco)->definirLimites(LimitesPool{5, 2, std::chrono::seconds(300)});

  Uploader u;
  u.pool = std::move(*banco);
  u.contexto.banco = u.pool.get();
  u.contexto.chaveAPI = std::move(config.chaveAPI);
  u.contexto.diretorioAmostras = std::move(config.diretorioAmostras);
  u.contexto.urlAPI = std::move(config.urlAPI);
  u.contexto.urlAPIPadrao = std::move(config.urlAPIPadrao);
  u.contexto.limitesDisco = std::move(config.limitesDisco);
  u.contexto.envioAmostrasCron = std::move(config.envioAmostrasCron);
  u.diario = std::make_unique<DiarioEntregas>(config.diario);
  u.contexto.diario = u.diario.get();
  escreverLog("Worker conectado ao MySQL com sucesso.");
  return u;
}

}  // namespace estacao
