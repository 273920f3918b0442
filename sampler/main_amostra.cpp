// amostra: the classic sample generator, one sample at each window boundary.
#include <thread>

#include "common/configuracao.h"
#include "common/fuso_horario.h"
#include "common/log.h"
#include "sampler/classico.h"
#include "sampler/contexto.h"
#include "sampler/opcoes_amostrador.h"

using namespace estacao;

int main(int argc, char** argv) {
  if (pedeAjuda(argc, argv)) return imprimirAjuda("amostra", opcoesAmostrador());
  carregarArquivoEnv();
  auto programa = abrirPrograma<ContextoAmostrador>(lerConfiguracaoAmostrador(lerOpcoesDoAmbiente(opcoesAmostrador())),
                                                    aberturaBancoAmostra());
  escreverLog("Amostrador MySQL iniciado...");
  const ContextoAmostrador& ctx = programa.contexto;
  classico::EstadoClassico estado{ConfirmacaoColetor(ctx.config.carenciaColetor, ctx.monotonico), std::nullopt};
  // The zones are compared once the database answers (it may be down at start).
  bool fusoVerificado = false;
  for (;;) {
    if (!fusoVerificado) fusoVerificado = exigirMesmoFusoHorario(ctx.banco).has_value();
    std::this_thread::sleep_for(classico::verificarRelogio(ctx, estado));
  }
}
