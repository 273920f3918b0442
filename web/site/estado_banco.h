// Whether the station's database answers right now, as the site tells its
// users: every page's banner and the login page ask for it. The answer is
// measured (a connection is tested) at most once per `validade`, so pages that
// poll, and clients that are not logged in, cost the database one check per
// interval at most. A change of state is logged once, with the database's own
// error text, which never reaches a reply.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "common/banco.h"
#include "common/relogio_monotonico.h"

namespace estacao {

class EstadoBanco {
 public:
  explicit EstadoBanco(std::chrono::steady_clock::duration validade = std::chrono::seconds(2),
                       const RelogioMonotonico& relogio = relogioMonotonicoSistema())
      : validade_(validade), relogio_(relogio) {}

  // True when the database answered a connection test within the last
  // `validade`, or answers one now.
  bool disponivel(Banco& banco);

 private:
  std::chrono::steady_clock::duration validade_;
  const RelogioMonotonico& relogio_;
  std::mutex trava_;
  std::optional<bool> ultimo_;
  InstanteMonotonico medidoEm_{};
};

}  // namespace estacao
