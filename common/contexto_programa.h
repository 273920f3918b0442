// The one shape of every program's context: its settings, read once by main,
// and references to the process's database pool, the wall clock, the steady
// clock and the command runner. main builds it with abrirPrograma (or a test
// with its own pool and seams); a program's own context adds what only it
// holds (the site's sessions, the collector's LEDs) by deriving from it.
// Handlers and jobs take it by const reference, so any of them can be called
// in a test with a context of its own.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "common/banco.h"
#include "common/comando.h"
#include "common/relogio_monotonico.h"
#include "common/tempo.h"

namespace estacao {

// The seams a context refers to; the real ones by default.
struct Plataforma {
  const Relogio& relogio = relogioSistema();
  const RelogioMonotonico& monotonico = relogioMonotonicoSistema();
  const ExecutorComandos& comandos = executorComandosSistema();
};

template <class Configuracao>
struct ContextoPrograma {
  ContextoPrograma(Configuracao configuracao, Banco& banco, const Plataforma& plataforma = {})
      : config(std::move(configuracao)),
        banco(banco),
        relogio(plataforma.relogio),
        monotonico(plataforma.monotonico),
        comandos(plataforma.comandos) {}

  const Configuracao config;
  Banco& banco;                          // the process's pool
  const Relogio& relogio;                // "now": windows, cut-offs, sessions, file names
  const RelogioMonotonico& monotonico;   // durations: silence, back-offs, time-outs
  const ExecutorComandos& comandos;      // power commands; the site's timedatectl and journalctl
};

// How a program opens its pool at start: its limits, whether it tests the
// connection, and its own lines. The lines are fmt formats with the named
// fields {host}, {porta} and {nome} (the connection's) and, in the failures,
// {erro} (the error's text); an empty line is not logged. A failure logs its
// line and ends the process with status 1, after `antesDeEncerrar` when set.
struct AberturaBanco {
  LimitesPool limites{};
  bool testar = true;             // connect once at start (else the first statement connects)
  bool verificarFuso = false;     // compare the server's zone with ours at the end (common/fuso_horario.h):
                                  // a mismatch ends the process, a failed read is logged once
  std::string_view anuncio{};       // before preparing
  std::string_view falhaPreparo{};  // the settings do not make a pool
  std::string_view falhaTeste{};    // the server does not answer (only when testar)
  std::string_view sucesso{};       // after the test, before the zone check
  std::function<void()> antesDeEncerrar{};  // e.g. the collector's serial-fault LED
};

// Prepares the pool on `config` with the limits of `abertura`, tests it and
// checks the zone as `abertura` says, logging its lines. Returns only on
// success.
std::unique_ptr<Banco> abrirBancoPrograma(const ConfiguracaoBanco& config, const AberturaBanco& abertura);

// What main keeps for the life of the process: the pool and the context that
// refers to it. Neither moves the pool, so the references stay valid.
template <class Contexto>
struct Programa {
  std::unique_ptr<Banco> pool;
  Contexto contexto;
};

// main's start: opens the pool on `config.banco` (abrirBancoPrograma) and
// builds the program's context from its settings, the pool, the real seams
// and `extras` (what a program's own context adds, in its constructor's order).
template <class Contexto, class Configuracao, class... Extras>
Programa<Contexto> abrirPrograma(Configuracao config, const AberturaBanco& abertura, Extras&&... extras) {
  std::unique_ptr<Banco> pool = abrirBancoPrograma(config.banco, abertura);
  Banco& b = *pool;
  return Programa<Contexto>{std::move(pool), Contexto(std::move(config), b, Plataforma{}, std::forward<Extras>(extras)...)};
}

}  // namespace estacao
