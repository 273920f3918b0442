// sampler: the backlog walk of sampling windows, every 10 seconds, forever.
#include <thread>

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
  auto programa = abrirPrograma<ContextoAmostrador>(lerConfiguracaoAmostrador(lerOpcoesDoAmbiente(opcoesAmostrador())),
                                                    aberturaBancoSampler());
  escreverLog("Amostrador MySQL iniciado (Com Backlog, Anti-Órfãos e Bulk Update)...");
  const ContextoAmostrador& ctx = programa.contexto;
  ConfirmacaoColetor confirmacao(ctx.config.carenciaColetor, ctx.monotonico);
  // The zones are compared once the database answers (it may be down at start).
  bool fusoVerificado = false;
  for (;;) {
    if (!fusoVerificado) fusoVerificado = exigirMesmoFusoHorario(ctx.banco).has_value();
    executarCiclo(ctx, confirmacao);
    std::this_thread::sleep_for(kPausaCiclo);
  }
}
