#include "uploader/inicializacao.h"

#include "common/configuracao.h"
#include "common/fuso_horario.h"
#include "common/log.h"
#include "uploader/opcoes_uploader.h"

namespace estacao {

ContextoUploader lerContextoUploader(const ValoresOpcoes& v) {
  ContextoUploader c;
  c.chaveAPI = v.texto("API_KEY");
  c.urlAPI = v.texto("API_URL");
  c.urlAPIPadrao = v.texto("API_URL_PADRAO");
  c.diretorioAmostras = v.texto("AMOSTRAS_PATH");
  c.limitesDisco = lerLimitesDisco(v);
  c.envioAmostrasCron = v.texto("ENVIO_AMOSTRAS_CRON");
  return c;
}

Uploader inicializarUploader() {
  escreverLog("Inicializando configurações do Worker...");
  carregarArquivoEnv();
  const ValoresOpcoes valores = lerOpcoesDoAmbiente(opcoesUploader());

  auto banco = Banco::preparar(lerConfiguracaoBanco(valores));
  if (!banco) fatalf("Erro ao conectar no MySQL: {}", banco.error().texto);
  if (auto teste = (*banco)->testar(); !teste) fatalf("Erro ao pingar MySQL: {}", teste.error().texto);
  if (auto f = exigirMesmoFusoHorario(**banco); !f) {
    logf("[AVISO] Fuso horário do banco não verificado: {}", f.error().texto);
  }
  (*banco)->definirLimites(LimitesPool{5, 2, std::chrono::seconds(300)});

  Uploader u;
  u.pool = std::move(*banco);
  u.contexto = lerContextoUploader(valores);
  u.contexto.banco = u.pool.get();
  u.diario = std::make_unique<DiarioEntregas>(valores.texto("UPLOADER_DIARIO"));
  u.contexto.diario = u.diario.get();
  u.vez = std::make_unique<VezTarefas>();
  u.contexto.vez = u.vez.get();
  escreverLog("Worker conectado ao MySQL com sucesso.");
  return u;
}

}  // namespace estacao
