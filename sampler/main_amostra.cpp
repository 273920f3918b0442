// amostra: the classic sample generator, one sample at each window boundary.
#include <thread>

#include "common/banco.h"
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
  const ConfiguracaoAmostrador config = lerConfiguracaoAmostrador(lerOpcoesDoAmbiente(opcoesAmostrador()));
  // No pool limits: the client's defaults.
  auto banco = Banco::preparar(config.banco);
  if (!banco) fatalf("Erro banco: {}", banco.error().texto);
  escreverLog("Amostrador MySQL iniciado...");
  const ContextoAmostrador ctx{**banco, relogioSistema(), config.diretorioAmostras};
  classico::EstadoClassico estado{ConfirmacaoColetor(config.carenciaColetor), std::nullopt};
  // The zones are compared once the database answers (it may be down at start).
  bool fusoVerificado = false;
  for (;;) {
    if (!fusoVerificado) fusoVerificado = exigirMesmoFusoHorario(**banco).has_value();
    std::this_thread::sleep_for(classico::verificarRelogio(ctx, estado));
  }
}
