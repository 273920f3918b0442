/*
 * Tracks whether the collector has confirmed a window. observar reads its progress row and
 * measures, on the monotonic clock, how long that row has stayed unchanged. avaliar turns this
 * into one of three outcomes: confirmed (the end is at or before the received-up-to time), closed
 * without confirmation (stalled for at least the grace), or wait. Callers run observar before
 * avaliar, so the verdict uses this turn's read.
 */
#include "sampler/confirmacao_coletor.h"

#include <charconv>

#include "common/log.h"
#include "sampler/consultas.h"

namespace estacao {

std::chrono::seconds lerCarenciaColetor(const ValoresOpcoes& valores) {
  return std::chrono::seconds(valores.inteiro("COLETOR_CARENCIA_S"));
}

ConfirmacaoColetor::ConfirmacaoColetor(std::chrono::seconds carencia, const RelogioMonotonico& relogio)
    : carencia_(carencia), relogio_(relogio) {}

void ConfirmacaoColetor::observar(Banco& banco) {
  InstanteMonotonico agora = relogio_.agora();
  auto r = banco.consultarLinha(consultas::kLerProgresso);
  if (!r) {
    ultimaLeituraOk_ = false;
    // Windows beyond the last confirmation wait for this read, and the grace
    // does not count meanwhile: said once, and again only when the cause changes.
    if (motivoEspera_ != r.error().texto) {
      motivoEspera_ = r.error().texto;
      logf("[AVISO] Progresso do coletor não lido ({}): as janelas não confirmadas aguardam até a leitura voltar",
           *motivoEspera_);
    }
    return;
  }
  if (motivoEspera_) {
    motivoEspera_.reset();
    escreverLog("[AVISO] Progresso do coletor lido de novo: as janelas seguem a confirmação dele");
  }
  Vista linha;
  std::optional<Instante> recebidoAte;
  // An empty result leaves the row's fields empty and recebidoAte unset, so only the grace can
  // close windows.
  if (*r) {
    linha.recebidoAte = (*r)->valores.at(0);
    linha.atualizadoEm = (*r)->valores.at(1);
    linha.sequencia = (*r)->valores.at(2);
    if (auto t = (*r)->dataHora(0)) recebidoAte = *t;
  }
  if (vista_ && *vista_ == linha) {
    // The stall grows only between two successful reads of the same row: reads at 0, 5 and 10 s
    // give 10 s. Time spanning a failed read is not counted.
    if (ultimaLeituraOk_) parado_ += agora - ultimaLeitura_;
  } else {
    parado_ = std::chrono::steady_clock::duration::zero();
  }
  vista_ = std::move(linha);
  recebidoAte_ = recebidoAte;
  ultimaLeituraOk_ = true;
  ultimaLeitura_ = agora;
}

Fechamento ConfirmacaoColetor::avaliar(Instante fim) const {
  if (recebidoAte_ && fim <= *recebidoAte_) return Fechamento::Confirmada;
  // Before the first successful read vista_ is empty, so no window closes without confirmation.
  if (vista_ && parado_ >= carencia_) return Fechamento::SemConfirmacao;
  return Fechamento::Aguardar;
}

void avisarFechamentoSemConfirmacao(std::string_view recuo, std::string_view janela,
                                    const ConfirmacaoColetor& confirmacao) {
  auto segundos = std::chrono::duration_cast<std::chrono::seconds>(confirmacao.parado()).count();
  logf("{}[AVISO] Janela {} fechada sem confirmação do coletor (progresso parado há {} s)", recuo, janela, segundos);
}

}  // namespace estacao
