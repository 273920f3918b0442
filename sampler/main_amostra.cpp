// amostra: the classic sample generator, one sample at each window boundary.
#include <thread>

#include "common/banco.h"
#include "common/configuracao.h"
#include "common/fuso_horario.h"
#include "common/log.h"
#include "sampler/classico.h"
#include "sampler/contexto.h"

using namespace estacao;

int main() {
  carregarArquivoEnv();
  const auto lida = lerConfiguracaoAmostrador();
  if (!lida) fatalf("Configuração inválida: {}", lida.error().texto);
  const ConfiguracaoAmostrador& config = *lida;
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
