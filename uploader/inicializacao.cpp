/*
 * Builds the running uploader. It reads the settings from the environment once, opens the pool
 * with the uploader's limits, and wires the journal, the job turn and the context together.
 * Uploader owns the journal and the VezTarefas, and the context is given raw pointers to them.
 * Members are destroyed in reverse order of declaration, so `programa` goes before the two objects
 * its context points to.
 */
#include "uploader/inicializacao.h"

#include "common/configuracao.h"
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
  c.arquivoDiario = v.texto("UPLOADER_DIARIO");
  return c;
}

AberturaBanco aberturaBancoUploader() {
  return AberturaBanco{.limites = LimitesPool{5, 2, std::chrono::seconds(300)},
                       .testar = true,
                       .verificarFuso = true,
                       .falhaPreparo = "Erro ao conectar no MySQL: {erro}",
                       .falhaTeste = "Erro ao pingar MySQL: {erro}"};
}

std::unique_ptr<Uploader> inicializarUploader() {
  escreverLog("Inicializando configurações do Worker...");
  carregarArquivoEnv();
  ConfiguracaoUploader config = lerConfiguracaoUploader(lerOpcoesDoAmbiente(opcoesUploader()));
  auto diario = std::make_unique<DiarioEntregas>(config.arquivoDiario);
  // The raw pointer is taken before the braced list below moves `diario` into the Uploader. Once
  // moved, `diario.get()` would be null.
  DiarioEntregas* d = diario.get();
  auto u = std::unique_ptr<Uploader>(
      new Uploader{std::move(diario), std::make_unique<VezTarefas>(),
                   abrirPrograma<ContextoUploader>(std::move(config), aberturaBancoUploader(), d)});
  // The VezTarefas exists only inside the finished Uploader, so the context gets it here. Without
  // this line, executarNaVez falls back to a per-call local turn, which does not keep a site
  // request from overlapping a scheduled run of the same job.
  u->programa.contexto.vez = u->vez.get();
  escreverLog("Worker conectado ao MySQL com sucesso.");
  return u;
}

}  // namespace estacao
