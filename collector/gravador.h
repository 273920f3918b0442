// Storage of passages and events on a task of its own, so the serial line is
// read on without waiting for the database.
//
// Records are inserted one statement each, in arrival order. When an insert
// fails because the database is unavailable, the record stays at the head of
// an in-memory queue together with everything that arrives after it; one
// retry is made per `intervaloNovaTentativa` and, once the database answers,
// the queue is written out in order before newer records, each row carrying
// its receipt time. The failure of a passage is logged once, as
// "Erro DB (Passagem): ...", when that passage is first tried; event failures
// leave no line. A row the server refuses for its own values is dropped
// (logged the same way for a passage). The queue holds at most `capacidade`
// records; when full, the oldest are dropped and a line says how many.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "collector/processador.h"
#include "common/banco.h"

inline constexpr std::size_t kCapacidadeFilaGravacao = 100'000;
inline constexpr std::chrono::milliseconds kIntervaloNovaTentativa{1000};

class GravadorRegistros : public DestinoRegistros {
 public:
  struct Opcoes {
    std::size_t capacidade = kCapacidadeFilaGravacao;
    std::chrono::milliseconds intervaloNovaTentativa = kIntervaloNovaTentativa;
  };

  // Starts the writing task on `banco`, which must outlive this object.
  explicit GravadorRegistros(Banco& banco, Opcoes opcoes);
  explicit GravadorRegistros(Banco& banco) : GravadorRegistros(banco, Opcoes{}) {}
  // Stops the task after the insert in progress; records still queued are abandoned.
  ~GravadorRegistros() override;
  GravadorRegistros(const GravadorRegistros&) = delete;
  GravadorRegistros& operator=(const GravadorRegistros&) = delete;

  // Queue a record; never waits for the database.
  void gravarPassagem(const LeituraTrafego& passagem, Instante recebidoEm) override;
  void gravarEvento(const EventoPlaca& evento, Instante recebidoEm) override;

  // Records not yet written (queued or being inserted).
  std::size_t pendentes() const;

 private:
  struct Registro {
    bool passagem = true;
    LeituraTrafego leitura;
    EventoPlaca evento;
    Instante recebidoEm;
    bool tentado = false;  // an insert of this record has already failed
  };

  void enfileirar(Registro r);
  void executar();
  void avisarDescartes(std::unique_lock<std::mutex>& trava);

  Banco& banco_;
  Opcoes opcoes_;
  mutable std::mutex trava_;
  std::condition_variable sinal_;
  std::deque<Registro> fila_;
  bool emCurso_ = false;       // a record is out of the queue, being inserted
  bool indisponivel_ = false;  // the last insert failed; wait before retrying
  bool atrasado_ = false;      // records written now carry their receipt time
  std::chrono::steady_clock::time_point proximaTentativa_{};
  std::size_t descartados_ = 0;
  std::chrono::steady_clock::time_point proximoAvisoDescarte_{};
  bool parar_ = false;
  std::thread tarefa_;
};
