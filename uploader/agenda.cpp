#include "uploader/agenda.h"

#include <memory>

#include "common/configuracao.h"
#include "common/log.h"
#include "uploader/contexto.h"
#include "uploader/sincronizacao.h"

const std::array<JobAgendado, 4>& agendaUploader() {
  static const std::array<JobAgendado, 4> agenda{{
      {"*/1 * * * *", "enviarStatus", enviarStatus},
      {"*/2 * * * *", "enviarEventos", enviarEventos},
      {"*/5 * * * *", "enviarAmostras", enviarAmostras},
      {"0 3 * * *", "limpezaRetencao", limpezaRetencao},
  }};
  return agenda;
}

void registrarJobs(Agendador& agendador) {
  // Constant expressions: registration cannot fail.
  for (const auto& j : agendaUploader()) {
    (void)agendador.adicionar(j.expressao, [job = j.job](Instante) { job(); });
  }
}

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
