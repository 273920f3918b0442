// Storage of passages and events on a task of its own, so the serial line is
// read on without waiting for the database.
//
// Records are written in arrival order, in batches of whatever the queue
// holds (at most `lote` records a batch, one transaction each, one multi-row
// INSERT per run of passages or events). The writer uses a connection of its
// own, so the statements of a transaction share it.
//
// Receipt time: every row carries the time its frame was received, never the
// time the database got to it, so neither an outage, a frozen server nor a
// slow disk moves a passage into a later sampling window.
//
// When a batch fails because the database is unavailable, its records go back
// to the head of the queue; while unavailable the writer probes with the head
// record once per `intervaloNovaTentativa` and, once it answers, drains the
// queue in batches again. "Erro DB (Passagem): ..." is logged once for a
// failed batch that holds a passage not tried before, never again for the
// same passage. A batch the server refuses for one row's own values is
// written again row by row: the refused row is dropped (logged the same way
// when a passage) and the others land in order. The queue holds at most
// `capacidade` records; when full, the oldest are dropped and a line says how many.
//
// Progress row (`progresso_coletor`, id 1), written in the batch's
// transaction: `sequencia_gravada` is the sequence of the last record written
// (see collector/spool.h); `recebido_ate` is a time T such that every record
// received before T is committed (the receipt time of the oldest record still
// queued or open at the reader, or now when there is none) and
// `atualizado_em` the time it was written. Those two are written at most once
// per `intervaloMarca` while the queue drains and every `intervaloMarcaQuieta`
// while nothing arrives. Each batch locks the progress row first and leaves
// out the records whose sequence it already holds: a batch of an earlier run
// that the server committed late (a COMMIT that hung, then completed) is
// waited for and never written twice.
//
// Spool: once a record has waited `intervaloSpool` for its commit, a task of
// its own appends it, and every record queued after it, to the spool file,
// whether the database refuses it, answers slowly or hangs: a kill or a power
// cut loses at most the records of the last interval, and an outage costs one
// flushed write a second. While the database keeps up nothing reaches the file.
// salvaguardar() writes what is left at a stop. Records loaded from the spool
// at construction are written first; a record whose sequence the database
// already holds is skipped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "collector/processador.h"
#include "collector/spool.h"
#include "common/banco.h"
#include "common/relogio_monotonico.h"
#include "common/tempo.h"

namespace estacao {

inline constexpr std::size_t kCapacidadeFilaGravacao = 100'000;
inline constexpr std::size_t kLoteGravacao = 512;
inline constexpr std::chrono::milliseconds kIntervaloNovaTentativa{1000};
inline constexpr std::chrono::milliseconds kIntervaloMarca{1000};
inline constexpr std::chrono::milliseconds kIntervaloMarcaQuieta{5000};
// A record that has waited this long for its commit is appended to the spool.
inline constexpr std::chrono::milliseconds kIntervaloSpool{1000};
inline constexpr std::chrono::milliseconds kPrazoSalvaguarda{5000};
// How long the last spool of a stop waits, at most, for the reader to take
// what the line holds.
inline constexpr std::chrono::milliseconds kPrazoRecepcaoFinal{1000};

class GravadorRegistros : public DestinoRegistros {
 public:
  struct Opcoes {
    std::size_t capacidade = kCapacidadeFilaGravacao;
    std::chrono::milliseconds intervaloNovaTentativa = kIntervaloNovaTentativa;
    std::filesystem::path spool = {};  // empty: no spool
    std::size_t lote = kLoteGravacao;
    std::chrono::milliseconds intervaloMarca = kIntervaloMarca;
    std::chrono::milliseconds intervaloMarcaQuieta = kIntervaloMarcaQuieta;
    std::chrono::milliseconds intervaloSpool = kIntervaloSpool;
    // Receipt times and the progress row's times.
    const Relogio* relogio = &relogioSistema();
  };

  // Opens a pool of one connection on `config` (checked already by the
  // caller's own pool), loads the spool and starts the writing task.
  GravadorRegistros(const ConfiguracaoBanco& config, Opcoes opcoes);
  explicit GravadorRegistros(const ConfiguracaoBanco& config) : GravadorRegistros(config, Opcoes{}) {}
  // Stops the tasks after the batch in progress; records still queued are abandoned.
  ~GravadorRegistros() override;
  GravadorRegistros(const GravadorRegistros&) = delete;
  GravadorRegistros& operator=(const GravadorRegistros&) = delete;

  // Queue a record; never waits for the database.
  void gravarPassagem(const LeituraTrafego& passagem, Instante recebidoEm) override;
  void gravarEvento(const EventoPlaca& evento, Instante recebidoEm) override;
  // The reader's receipt time, taken under the writer's lock so the progress
  // row never passes a record stamped but not yet queued.
  Instante abrirRecepcao() override;
  bool iniciarLeitura() override;
  void terminarLeitura(bool linhaVazia) override;
  void fecharRecepcao() override;

  // Records not yet written (queued or in the batch being written).
  std::size_t pendentes() const;

  // The spool file (empty: none).
  const std::filesystem::path& arquivoSpool() const { return opcoes_.spool; }

  // A stop is under way: the next salvaguardar() is the last. Before it
  // spools, the reader takes what the line already holds (every byte the
  // kernel received before the stop, however many reads that takes) and
  // hands it over; from then on no read starts (the reader waits in
  // iniciarLeitura() for the end of the process) and any record handed over
  // is dropped.
  void fechar();

  // Waits up to `prazo` for the queue to drain, then (after fechar(), for at
  // most kPrazoRecepcaoFinal more) for the reader to find the line quiet,
  // then appends every record not yet committed (in flight included) to the
  // spool and flushes it (those already there are not appended again).
  // Returns how many records not yet committed the spool then holds. The
  // writer keeps running.
  Resultado<std::size_t> salvaguardar(std::chrono::milliseconds prazo = kPrazoSalvaguarda);

 private:
  struct Item {
    RegistroColetado r;
    bool tentado = false;   // a write of this passage already failed and was logged
    bool noSpool = false;   // the record is in the spool file
    InstanteMonotonico chegada{};  // when it was queued
  };

  void enfileirar(Item item);
  void executar();
  void vigiarSpool();
  void avisarDescartes(std::unique_lock<std::mutex>& trava);
  Instante marcaAtual() const;  // under trava_
  Resultado<> gravar(const std::vector<Item>& lote, Instante marca, bool comMarca);
  Resultado<> gravarMarca(Instante marca);
  Resultado<std::uint64_t> lerSequenciaGravada();
  void processarLote(std::unique_lock<std::mutex>& t);
  // Appends the records not yet in the spool.
  Resultado<std::size_t> spoolarPendentes();
  void limparSpoolSeFeito();
  void descartarGravados(std::uint64_t gravadaAte);  // under trava_

  std::unique_ptr<Banco> banco_;
  Opcoes opcoes_;
  std::unique_ptr<ArquivoSpool> spool_;
  std::mutex travaSpool_;  // taken before trava_, around every spool decision and write
  mutable std::mutex trava_;
  std::condition_variable sinal_;
  std::condition_variable vazio_;
  std::deque<Item> fila_;
  std::vector<Item> emVoo_;    // the batch being written
  bool emLote_ = false;        // a batch of records is being written
  bool indisponivel_ = false;  // the last batch failed; probe before draining again
  bool sequenciaConhecida_ = false;  // the committed sequence was read since the last failure
  bool verificarSpool_ = false;      // spooled records were committed: the spool may be emptied
  bool semProgresso_ = false;  // the database has no progress row to keep (schema not upgraded)
  bool recepcaoAberta_ = false;
  Instante recepcao_{};
  bool fechado_ = false;    // a stop is under way
  bool encerrando_ = false; // the stop's last spool is being taken: reads take only what the line holds
  bool lendo_ = false;      // the reader is in a read of the line or its hand-over
  bool linhaVazia_ = false; // at the stop, a read found the line quiet: everything received was handed over
  bool encerrado_ = false;  // the stop's last spool was taken: no reception opens, nothing is queued
  std::uint64_t proximaSequencia_ = 1;
  InstanteMonotonico proximaTentativa_{};
  InstanteMonotonico ultimaMarca_{};
  bool marcaPendente_ = true;  // records were committed since the progress row was last written
  std::condition_variable sinalSpool_;
  std::size_t descartados_ = 0;
  InstanteMonotonico proximoAvisoDescarte_{};
  bool parar_ = false;
  std::thread tarefa_;
  std::thread tarefaSpool_;
};

}  // namespace estacao
