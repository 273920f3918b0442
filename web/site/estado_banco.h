// Whether the station's database answers right now, as the site tells its
// users: every page's banner and the login page ask for it. The answer is
// measured (a connection is tested) at most once per `validade`, so pages that
// poll, and clients that are not logged in, cost the database one check per
// interval at most. A change of state is logged once, with the database's own
// error text, which never reaches a reply.
//
// A check never keeps its caller longer than `prazo`: it runs on a thread of
// its own, and a database that has not answered it by then is reported as not
// answering (a frozen server holds a test until the pool's time-outs end it).
// The check goes on, one at a time, and its answer counts when it comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/banco.h"
#include "common/relogio_monotonico.h"

namespace estacao {

class EstadoBanco {
 public:
  explicit EstadoBanco(std::chrono::steady_clock::duration validade = std::chrono::seconds(2),
                       const RelogioMonotonico& relogio = relogioMonotonicoSistema(),
                       std::chrono::milliseconds prazo = std::chrono::milliseconds(3000))
      : validade_(validade), relogio_(relogio), prazo_(prazo) {}
  ~EstadoBanco();  // waits for a check still running (bounded by the pool's time-outs)
  EstadoBanco(const EstadoBanco&) = delete;
  EstadoBanco& operator=(const EstadoBanco&) = delete;

  // True when the database answered a connection test within the last
  // `validade`, or answers one now within `prazo`. `banco` must outlive this
  // object.
  bool disponivel(Banco& banco);

 private:
  void registrar(bool ok, const std::string& erro);

  std::chrono::steady_clock::duration validade_;
  const RelogioMonotonico& relogio_;
  std::chrono::milliseconds prazo_;
  std::mutex trava_;
  std::condition_variable respondeu_;
  std::optional<bool> ultimo_;
  InstanteMonotonico medidoEm_{};
  bool verificando_ = false;
  unsigned long geracao_ = 0;  // checks completed
  std::thread verificacao_;
};

}  // namespace estacao
