#include "web/http/canal_eventos.h"

#include <algorithm>
#include <cstring>

namespace estacao {

std::function<void()> CanalEventos::tirarSono() {
  bool estava = dormindo_;
  dormindo_ = false;
  // A copy: the server may let go (and clear the hook) as soon as it is resumed.
  return estava ? acordar_ : nullptr;
}

CanalEventos::Escrita CanalEventos::escrever(std::string_view bytes) {
  std::function<void()> acordar;
  Escrita resultado = Escrita::aceita;
  {
    std::lock_guard t(trava_);
    if (fechado_ || descartado_ || solto_) return Escrita::encerrado;
    if (pendente_.size() - lido_ + bytes.size() > limite_) {
      // The client has not taken what was sent long ago: it goes, and its
      // backlog with it.
      descartado_ = true;
      pendente_.clear();
      lido_ = 0;
      resultado = Escrita::atrasado;
      if (!dormindo_ && cortar_) cortar_();
    } else {
      if (lido_ > 0 && lido_ * 2 >= pendente_.size()) {
        pendente_.erase(0, lido_);
        lido_ = 0;
      }
      pendente_.append(bytes);
    }
    acordar = tirarSono();
  }
  if (acordar) acordar();
  return resultado;
}

void CanalEventos::fechar() {
  std::function<void()> acordar;
  {
    std::lock_guard t(trava_);
    fechado_ = true;
    acordar = tirarSono();
  }
  if (acordar) acordar();
}

void CanalEventos::descartar() {
  std::function<void()> acordar;
  {
    std::lock_guard t(trava_);
    if (descartado_ || solto_) return;
    descartado_ = true;
    pendente_.clear();
    lido_ = 0;
    // A connection that sleeps wakes to its end; one that waits for the
    // client's socket is cut, or it would wait for the idle time-out.
    if (!dormindo_ && cortar_) cortar_();
    acordar = tirarSono();
  }
  if (acordar) acordar();
}

bool CanalEventos::aberto() const {
  std::lock_guard t(trava_);
  return !fechado_ && !descartado_ && !solto_;
}

CanalEventos::Leitura CanalEventos::ler(char* destino, size_t maximo, const std::function<void()>& dormir) {
  std::lock_guard t(trava_);
  if (descartado_) return {0, Estado::erro};
  size_t disponivel = pendente_.size() - lido_;
  if (disponivel > 0) {
    size_t n = std::min(disponivel, maximo);
    std::memcpy(destino, pendente_.data() + lido_, n);
    lido_ += n;
    if (lido_ == pendente_.size()) {
      pendente_.clear();
      lido_ = 0;
    }
    return {n, Estado::dados};
  }
  if (fechado_) return {0, Estado::fim};
  dormindo_ = true;
  dormir();
  return {0, Estado::vazio};
}

void CanalEventos::ligar(std::function<void()> acordar, std::function<void()> cortar) {
  std::lock_guard t(trava_);
  acordar_ = std::move(acordar);
  cortar_ = std::move(cortar);
}

void CanalEventos::soltar() {
  std::lock_guard t(trava_);
  solto_ = true;
  dormindo_ = false;
  pendente_.clear();
  lido_ = 0;
  acordar_ = nullptr;
  cortar_ = nullptr;
}

}  // namespace estacao
