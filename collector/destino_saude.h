// Lane health in the collector: a destination that hands every record on to
// the writer unchanged and feeds each passage to the lane-health evaluator
// (collector/saude_faixas.h), plus the task that closes the evaluator's bins
// on the clock, keeps its active lanes and records what changes.
//
// - Active lanes: lanes 1 to 8 of `faixas_configuracao` whose `esta_ativa` is 1,
//   and those without a row; read at start and every `intervaloFaixas`. When
//   the read fails the lanes stay as they were (all eight at start).
// - At start each active lane carries over its row of `saude_faixas` (state and
//   beginning) and its newest passage in `leituras_trafego`, so a restart
//   neither forgets a silence nor reports a lasting failure as a new one
//   (AvaliadorSaude::retomar); what cannot be read starts afresh.
// - Every change becomes an event with its code (codigoEventoSaude) and
//   `id_mensagem` 0, handed to the same writer as the board's frames, so it
//   shares their queue, spool and database path.
// - `saude_faixas` holds each active lane's state: the rows are written when a
//   state changes and refreshed every `intervaloAtualizacao` otherwise (rows of
//   lanes no longer active are deleted then). A failed write is tried again
//   after `intervaloNovaTentativa`. Without the table (schema not loaded) one
//   line "[AVISO] ..." is logged and the events still go out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "collector/processador.h"
#include "collector/saude_faixas.h"
#include "common/banco.h"

namespace estacao {

class DestinoComSaude : public DestinoRegistros {
 public:
  struct Opcoes {
    std::chrono::milliseconds intervaloTique{1000};
    std::chrono::milliseconds intervaloFaixas{60'000};
    std::chrono::milliseconds intervaloAtualizacao{60'000};
    std::chrono::milliseconds intervaloNovaTentativa{10'000};
  };

  // Reads the active lanes and starts the task. `destino` and `banco` must
  // outlive this object; `relogio` is where "now" comes from.
  DestinoComSaude(DestinoRegistros& destino, Banco& banco, LimitesSaude limites, Opcoes opcoes,
                  const Relogio& relogio = relogioSistema());
  DestinoComSaude(DestinoRegistros& destino, Banco& banco, LimitesSaude limites)
      : DestinoComSaude(destino, banco, limites, Opcoes{}) {}
  ~DestinoComSaude() override;
  DestinoComSaude(const DestinoComSaude&) = delete;
  DestinoComSaude& operator=(const DestinoComSaude&) = delete;

  void gravarPassagem(const LeituraTrafego& passagem, Instante recebidoEm) override;
  void gravarEvento(const EventoPlaca& evento, Instante recebidoEm) override;
  Instante abrirRecepcao() override { return destino_.abrirRecepcao(); }
  void fecharRecepcao() override { destino_.fecharRecepcao(); }
  bool iniciarLeitura() override { return destino_.iniciarLeitura(); }
  void terminarLeitura(bool linhaVazia) override { destino_.terminarLeitura(linhaVazia); }

  // The lane's state now (nullopt: not active).
  std::optional<SituacaoFaixa> situacao(int faixa) const;

 private:
  void executar();
  void registrar(const std::vector<MudancaSaude>& mudancas);
  std::optional<std::set<int>> lerAtivas();
  void retomarAnterior();
  Resultado<> gravarTabela();

  DestinoRegistros& destino_;
  Banco& banco_;
  Opcoes opcoes_;
  const Relogio& relogio_;
  mutable std::mutex trava_;
  AvaliadorSaude avaliador_;
  bool alterado_ = true;  // the table is behind the evaluator
  bool parar_ = false;
  std::condition_variable sinal_;
  bool avisouTabela_ = false;
  std::thread tarefa_;
};

}  // namespace estacao
