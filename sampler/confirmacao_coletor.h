// Whether a sampling window may be closed: only once the collector has stored
// every passage received before the window's end, as its progress row
// (`progresso_coletor`, id 1) confirms with `recebido_ate` >= the end. Closing
// earlier would turn the passages the collector still holds (a backlog after a
// database outage, slow storage) into orphans of an already closed window.
//
// A station whose collector is stopped must not stall its samples for ever:
// when the row has not changed for the grace period, windows close without the
// confirmation. The grace is measured on the steady clock and counts only the
// time between two successful reads that found the same row, every column
// alike (or both found no row). Time while the database does not answer never counts, so after a long
// outage the collector, about to drain its backlog, is not mistaken for a
// stopped one. A missing row counts as a collector that never reported: its
// grace runs from the first successful read.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/banco.h"
#include "common/opcoes.h"
#include "common/relogio_monotonico.h"
#include "common/tempo.h"

namespace estacao {

// Grace period used when COLETOR_CARENCIA_S is unset or empty.
inline constexpr std::chrono::seconds kCarenciaColetorPadrao{120};
inline constexpr long long kCarenciaColetorMaxima = 366LL * 86400;

// COLETOR_CARENCIA_S (whole seconds from 0 to a year, declared in
// sampler/opcoes_amostrador.h) from the program's values.
std::chrono::seconds lerCarenciaColetor(const ValoresOpcoes& valores);

enum class Fechamento {
  Confirmada,      // the collector has stored every passage before the end
  SemConfirmacao,  // no confirmation, but the collector is silent beyond the grace
  Aguardar,        // not yet: the window stays open
};

class ConfirmacaoColetor {
 public:
  explicit ConfirmacaoColetor(std::chrono::seconds carencia,
                              const RelogioMonotonico& relogio = relogioMonotonicoSistema());

  // Reads the progress row once (a failed read only means that the time up to
  // the next successful read does not count toward the grace). Call it once
  // per turn of the program's loop, before asking about windows. A failed read
  // logs why the windows wait, once per distinct cause, and the first good
  // read after it says so.
  void observar(Banco& banco);

  // The decision for the window that ends at `fim`, from the last observation.
  Fechamento avaliar(Instante fim) const;

  // How long the row has been seen unchanged, counted as above.
  std::chrono::steady_clock::duration parado() const { return parado_; }

 private:
  struct Vista {
    // Texts as read; all nullopt: no row. Any column that moves (the
    // collector's last committed record included) shows it alive.
    std::optional<std::string> recebidoAte, atualizadoEm, sequencia;
    bool operator==(const Vista&) const = default;
  };

  std::chrono::seconds carencia_;
  const RelogioMonotonico& relogio_;
  std::optional<Vista> vista_;            // last row read (set after the first successful read)
  bool ultimaLeituraOk_ = false;
  InstanteMonotonico ultimaLeitura_{};
  std::chrono::steady_clock::duration parado_{0};
  std::optional<Instante> recebidoAte_;   // the watermark, seconds truncated down
  std::optional<std::string> motivoEspera_;  // the failed read last logged
};

// "[AVISO] Janela <janela> fechada sem confirmação do coletor (progresso
// parado há N s)", prefixed by `recuo`; logged once per window closed that
// way. `janela` names it as the program's other lines do.
void avisarFechamentoSemConfirmacao(std::string_view recuo, std::string_view janela,
                                    const ConfirmacaoColetor& confirmacao);

}  // namespace estacao
