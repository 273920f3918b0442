// sampler: the backlog walk of sampling windows, every 10 seconds, forever.
#include <thread>

#include "common/banco.h"
#include "common/configuracao.h"
#include "common/fuso_horario.h"
#include "common/log.h"
#include "sampler/ciclo.h"
#include "sampler/contexto.h"
#include "sampler/opcoes_amostrador.h"

using namespace estacao;

int main(int argc, char** argv) {
  if (pedeAjuda(argc, argv)) return imprimirAjuda("sampler", opcoesAmostrador());
  carregarArquivoEnv();
  const ConfiguracaoAmostrador config = lerConfiguracaoAmostrador(lerOpcoesDoAmbiente(opcoesAmostrador()));
  auto banco = Banco::preparar(config.banco);
  if (!banco) fatalf("Erro crítico ao conectar no banco: {}", banco.error().texto);
  (*banco)->definirLimites(LimitesPool{.maxAbertas = 5, .maxOciosas = 2});
  escreverLog("Amostrador MySQL iniciado (Com Backlog, Anti-Órfãos e Bulk Update)...");
  const ContextoAmostrador ctx{**banco, relogioSistema(), config.diretorioAmostras};
  ConfirmacaoColetor confirmacao(config.carenciaColetor);
  // The zones are compared once the database answers (it may be down at start).
  bool fusoVerificado = false;
  for (;;) {
    if (!fusoVerificado) fusoVerificado = exigirMesmoFusoHorario(**banco).has_value();
    executarCiclo(ctx, confirmacao);
    std::this_thread::sleep_for(kPausaCiclo);
  }
}
