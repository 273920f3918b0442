#include "web/site/estado_banco.h"

#include "common/log.h"

namespace estacao {

EstadoBanco::~EstadoBanco() {
  if (verificacao_.joinable()) verificacao_.join();
}

void EstadoBanco::registrar(bool ok, const std::string& erro) {
  // Called with the lock held.
  if (!ok && ultimo_.value_or(true)) {
    logf("[DB] Banco de dados inacessível: {}", erro);
  } else if (ok && ultimo_ && !*ultimo_) {
    escreverLog("[DB] Banco de dados acessível de novo.");
  }
  ultimo_ = ok;
  medidoEm_ = relogio_.agora();
}

bool EstadoBanco::disponivel(Banco& banco) {
  std::unique_lock t(trava_);
  if (ultimo_ && relogio_.agora() - medidoEm_ < validade_) return *ultimo_;
  if (!verificando_) {
    // One check at a time; the thread of the previous one has ended (or is
    // about to: it only had to return).
    if (verificacao_.joinable()) verificacao_.join();
    verificando_ = true;
    verificacao_ = std::thread([this, &banco] {
      auto teste = banco.testar();
      std::lock_guard g(trava_);
      registrar(static_cast<bool>(teste), teste ? std::string() : teste.error().texto);
      verificando_ = false;
      ++geracao_;
      respondeu_.notify_all();
    });
  }
  const unsigned long antes = geracao_;
  if (respondeu_.wait_for(t, prazo_, [&] { return geracao_ != antes; })) return *ultimo_;
  // No answer within the deadline: for whoever asks, the database does not answer.
  if (ultimo_.value_or(true)) {
    registrar(false, "sem resposta em " + std::to_string(prazo_.count()) + " ms");
  } else {
    medidoEm_ = relogio_.agora();
  }
  return false;
}

}  // namespace estacao
