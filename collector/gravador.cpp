#include "collector/gravador.h"

#include <algorithm>

#include "collector/registros.h"
#include "common/log.h"

GravadorRegistros::GravadorRegistros(Banco& banco, Opcoes opcoes)
    : banco_(banco), opcoes_(opcoes), tarefa_([this] { executar(); }) {}

GravadorRegistros::~GravadorRegistros() {
  {
    std::lock_guard t(trava_);
    parar_ = true;
  }
  sinal_.notify_all();
  tarefa_.join();
}

void GravadorRegistros::gravarPassagem(const LeituraTrafego& passagem, Instante recebidoEm) {
  Registro r;
  r.passagem = true;
  r.leitura = passagem;
  r.recebidoEm = recebidoEm;
  enfileirar(r);
}

void GravadorRegistros::gravarEvento(const EventoPlaca& evento, Instante recebidoEm) {
  Registro r;
  r.passagem = false;
  r.evento = evento;
  r.recebidoEm = recebidoEm;
  enfileirar(r);
}

std::size_t GravadorRegistros::pendentes() const {
  std::lock_guard t(trava_);
  return fila_.size() + (emCurso_ ? 1 : 0);
}

void GravadorRegistros::enfileirar(Registro r) {
  {
    std::lock_guard t(trava_);
    while (!fila_.empty() && fila_.size() + (emCurso_ ? 1 : 0) >= opcoes_.capacidade) {
      fila_.pop_front();
      ++descartados_;
    }
    fila_.push_back(r);
  }
  sinal_.notify_one();
}

// At most one line a second, however fast records are being dropped.
void GravadorRegistros::avisarDescartes(std::unique_lock<std::mutex>& trava) {
  auto agora = std::chrono::steady_clock::now();
  if (descartados_ == 0 || agora < proximoAvisoDescarte_) return;
  std::size_t n = descartados_;
  descartados_ = 0;
  proximoAvisoDescarte_ = agora + std::chrono::seconds(1);
  trava.unlock();
  logf("[AVISO] Fila de gravação cheia: {} registro(s) mais antigo(s) descartado(s)", n);
  trava.lock();
}

void GravadorRegistros::executar() {
  std::unique_lock t(trava_);
  for (;;) {
    if (parar_) return;
    avisarDescartes(t);
    bool esperarTentativa = indisponivel_ && std::chrono::steady_clock::now() < proximaTentativa_;
    if (fila_.empty() || esperarTentativa) {
      // Wakes for new records, for the retry, and in time to report drops.
      auto prazo = esperarTentativa ? proximaTentativa_ : std::chrono::steady_clock::time_point::max();
      if (descartados_ > 0) prazo = std::min(prazo, proximoAvisoDescarte_);
      if (prazo == std::chrono::steady_clock::time_point::max()) sinal_.wait(t);
      else sinal_.wait_until(t, prazo);
      continue;
    }
    Registro r = fila_.front();
    fila_.pop_front();
    emCurso_ = true;
    std::optional<Instante> carimbo;
    if (atrasado_) carimbo = r.recebidoEm;
    t.unlock();
    Resultado<> feito = r.passagem ? inserirLeituraTrafego(banco_, r.leitura, carimbo)
                                   : inserirEvento(banco_, r.evento, carimbo);
    t.lock();
    emCurso_ = false;
    if (feito || !falhaPassageira(feito.error())) {
      // Written, or refused for its own values: either way the head moves on.
      indisponivel_ = false;
      if (fila_.empty()) atrasado_ = false;
    } else {
      indisponivel_ = true;
      atrasado_ = true;
      proximaTentativa_ = std::chrono::steady_clock::now() + opcoes_.intervaloNovaTentativa;
      if (fila_.size() >= opcoes_.capacidade) {
        ++descartados_;  // the queue filled up meanwhile: this record is the oldest
      } else {
        Registro volta = r;
        volta.tentado = true;
        fila_.push_front(volta);
      }
    }
    // Logged once the record is back in the queue, so whoever sees the line
    // sees the queue as it now stands.
    if (!feito && r.passagem && !r.tentado) {
      t.unlock();
      logf("Erro DB (Passagem): {}\n", feito.error().texto);
      t.lock();
    }
  }
}
