#include "sampler/ciclo.h"

#include "common/log.h"
#include "sampler/janela.h"
#include "sampler/processar_janela.h"

int executarCiclo(Banco& banco, const Relogio& relogio) {
  int minutos = lerTempoAmostra(banco);
  Instante limite = truncarParaJanela(relogio.agora(), minutos);
  int janelas = 0;
  // Steps by plain addition of N minutes, without realigning to the hour.
  for (Instante inicio = buscarUltimaJanela(banco, minutos, limite); inicio < limite;) {
    Instante fim = inicio + std::chrono::minutes(minutos);
    logf("-> Processando Janela: {} até {}", textoDiaHoraMinuto(inicio), formatarLocal(fim, "%H:%M"));
    processarJanela(banco, inicio, fim, minutos, relogio);
    ++janelas;
    inicio = fim;
  }
  return janelas;
}
