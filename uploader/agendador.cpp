/*
 * Drives cron-scheduled tasks from one loop thread: executar computes each entry's next firing and
 * waits for the earliest, through the injected Espera or esperarPadrao. It then starts every due
 * entry on a detached thread. A shared Disparos counter is raised before each thread starts and
 * lowered by a guard when it ends, which is how esperarDisparos can wait for threads that outlive
 * the schedule. parar sets parado_ under trava_ and wakes the wait, so the loop exits at its next
 * check.
 */
#include "uploader/agendador.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "common/log.h"

namespace estacao {

Agendador::Agendador(const Relogio& relogio, Espera espera) : relogio_(relogio), espera_(std::move(espera)) {}

Agendador::~Agendador() { parar(); }

Resultado<> Agendador::adicionar(std::string_view expressao, Tarefa tarefa) {
  auto e = interpretarCron(expressao);
  if (!e) return std::unexpected(e.error());
  entradas_.push_back(Entrada{*e, std::move(tarefa)});
  return {};
}

void Agendador::iniciar() {
  // A second call while the loop thread exists does nothing.
  if (laco_.joinable()) return;
  laco_ = std::thread([this] { executar(); });
}

void Agendador::parar() {
  {
    std::lock_guard t(trava_);
    parado_ = true;
  }
  acordar_.notify_all();
  if (laco_.joinable()) laco_.join();
}

void Agendador::esperarDisparos() {
  std::unique_lock t(disparos_->trava);
  disparos_->fim.wait(t, [&] { return disparos_->vivos == 0; });
}

bool Agendador::esperarPadrao(Instante ate) {
  std::unique_lock t(trava_);
  // The system clock is the one cron times refer to: a clock step is followed.
  while (!parado_ && std::chrono::system_clock::now() < ate) acordar_.wait_until(t, ate);
  return !parado_;
}

void Agendador::executar() {
  std::vector<std::optional<Instante>> proximos;
  Instante agora = relogio_.agora();
  // An entry whose expression has no future firing gets nullopt here and is never fired.
  for (const auto& e : entradas_) proximos.push_back(proximoDisparo(e.expressao, agora));

  for (;;) {
    std::optional<Instante> alvo;
    for (const auto& p : proximos) {
      if (p && (!alvo || *p < *alvo)) alvo = p;
    }
    // No entry has any firing left, so the loop thread ends on its own.
    if (!alvo) return;
    bool continuar = espera_ ? espera_(*alvo) : esperarPadrao(*alvo);
    if (!continuar) return;
    {
      std::lock_guard t(trava_);
      if (parado_) return;
    }
    // Fire every task that is due; after a forward clock jump, missed firings
    // collapse into one.
    agora = std::max(relogio_.agora(), *alvo);
    for (size_t i = 0; i < entradas_.size(); ++i) {
      if (!proximos[i] || *proximos[i] > agora) continue;
      Instante disparo = *proximos[i];
      try {
        {
          std::lock_guard t(disparos_->trava);
          // The count is raised before the thread exists, so esperarDisparos also waits for a
          // firing whose thread has not run yet.
          ++disparos_->vivos;
        }
        try {
          std::thread([tarefa = entradas_[i].tarefa, disparo, disparos = disparos_] {
            struct Fim {
              Disparos& d;
              ~Fim() {
                {
                  std::lock_guard t(d.trava);
                  --d.vivos;
                }
                d.fim.notify_all();
              }
            } fim{*disparos};
            tarefa(disparo);
          }).detach();
        } catch (...) {
          // The thread could not be created, so its count is taken back and the error goes to the
          // log below.
          std::lock_guard t(disparos_->trava);
          --disparos_->vivos;
          throw;
        }
      } catch (const std::system_error& e) {
        logf("Falha ao iniciar tarefa agendada: {}", e.what());
      }
      // The next firing is computed from agora, not from disparo, so one call skips every firing
      // missed during a clock jump.
      proximos[i] = proximoDisparo(entradas_[i].expressao, agora);
    }
  }
}

}  // namespace estacao
