#include "uploader/inicializacao.h"

#include "common/configuracao.h"
#include "common/fuso_horario.h"
#include "common/log.h"
#include "uploader/cron.h"

namespace estacao {

Resultado<ConfiguracaoUploader> lerConfiguracaoUploader() {
  ConfiguracaoUploader c;
  c.banco = lerConfiguracaoBanco();
  c.chaveAPI = lerVariavel("API_KEY");
  c.urlAPI = lerVariavel("API_URL");
  c.urlAPIPadrao = lerVariavel("API_URL_PADRAO");
  c.diretorioAmostras = lerVariavelOu("AMOSTRAS_PATH", kCaminhoAmostrasPadrao);
  auto disco = lerLimitesDisco();
  if (!disco) return std::unexpected(disco.error());
  c.limitesDisco = std::move(*disco);
  c.envioAmostrasCron = lerVariavelOu("ENVIO_AMOSTRAS_CRON", kEnvioAmostrasCronPadrao);
  c.diario = lerVariavelOu("UPLOADER_DIARIO", kDiarioPadrao);
  if (auto e = interpretarCron(c.envioAmostrasCron); !e) {
    logf("ENVIO_AMOSTRAS_CRON inválido ({}); usando \"{}\".", e.error().texto, kEnvioAmostrasCronPadrao);
    c.envioAmostrasCron = kEnvioAmostrasCronPadrao;
  }
  return c;
}

Uploader inicializarUploader() {
  escreverLog("Inicializando configurações do Worker...");
  carregarArquivoEnv();
  auto lida = lerConfiguracaoUploader();
  if (!lida) fatalf("Configuração inválida: {}", lida.error().texto);
  ConfiguracaoUploader config = std::move(*lida);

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
