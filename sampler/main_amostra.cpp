// amostra: the classic sample generator, one sample at each window boundary.
#include <thread>

#include "common/banco.h"
#include "common/configuracao.h"
#include "common/log.h"
#include "sampler/classico.h"

int main() {
  carregarArquivoEnv();
  // No pool limits: the client's defaults.
  auto banco = Banco::preparar(lerConfigBanco());
  if (!banco) fatalf("Erro banco: {}", banco.error().texto);
  escreverLog("Amostrador MySQL iniciado...");
  classico::EstadoClassico estado;
  for (;;) std::this_thread::sleep_for(classico::verificarRelogio(**banco, relogioSistema(), estado));
}
