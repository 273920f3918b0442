#include "web/site/estado_banco.h"

#include "common/log.h"

namespace estacao {

bool EstadoBanco::disponivel(Banco& banco) {
  // One check at a time: requests that arrive during a slow check (an
  // unreachable host waits for the connect time-out) take its answer.
  std::lock_guard t(trava_);
  auto agora = relogio_.agora();
  if (ultimo_ && agora - medidoEm_ < validade_) return *ultimo_;
  auto teste = banco.testar();
  bool ok = static_cast<bool>(teste);
  if (!ok && ultimo_.value_or(true)) {
    logf("[DB] Banco de dados inacessível: {}", teste.error().texto);
  } else if (ok && ultimo_ && !*ultimo_) {
    escreverLog("[DB] Banco de dados acessível de novo.");
  }
  ultimo_ = ok;
  medidoEm_ = relogio_.agora();
  return ok;
}

}  // namespace estacao
