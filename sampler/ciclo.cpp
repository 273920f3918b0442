#include "sampler/ciclo.h"

#include "common/log.h"
#include "estacao/janela.h"
#include "estacao/leituras_banco.h"
#include "sampler/leitura_janela.h"
#include "sampler/processar_janela.h"

namespace estacao {

int executarCiclo(const ContextoAmostrador& ctx, ConfirmacaoColetor& confirmacao) {
  Banco& banco = ctx.banco;
  int minutos = lerTempoAmostra(banco);
  Instante limite = truncarParaJanela(ctx.relogio.agora(), minutos);
  confirmacao.observar(banco);
  int janelas = 0;
  // Steps by plain addition of N minutes, without realigning to the hour.
  for (Instante inicio = buscarUltimaJanela(banco, minutos, limite); inicio < limite;) {
    Instante fim = inicio + std::chrono::minutes(minutos);
    Fechamento f = confirmacao.avaliar(fim);
    // Waiting is no failure: the collector still holds passages of this window.
    if (f == Fechamento::Aguardar) break;
    std::string janela = textoDiaHoraMinuto(inicio) + " até " + formatarLocal(fim, "%H:%M");
    logf("-> Processando Janela: {}", janela);
    if (f == Fechamento::SemConfirmacao) avisarFechamentoSemConfirmacao("   ", janela, confirmacao);
    processarJanela(ctx, inicio, fim, minutos);
    ++janelas;
    inicio = fim;
  }
  return janelas;
}

}  // namespace estacao
