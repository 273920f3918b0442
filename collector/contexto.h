// What a collector program hands down from main: its settings, read once,
// and the parts built from them. main builds it and never returns, so the
// program's tasks may keep references to it for the life of the process.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "collector/configuracao_coletor.h"
#include "collector/gpio.h"
#include "collector/gravador.h"
#include "common/banco.h"

namespace estacao {

struct ContextoColetor {
  explicit ContextoColetor(ConfiguracaoColetor c)
      : configuracao(std::move(c)),
        ledDados{configuracao.raizGpio, kPinoLedDados},
        ledFalhaSerial{configuracao.raizGpio, kPinoLedFalhaSerial} {}
  ContextoColetor(const ContextoColetor&) = delete;
  ContextoColetor& operator=(const ContextoColetor&) = delete;

  const ConfiguracaoColetor configuracao;
  // The two LEDs under configuracao.raizGpio (`collector` only).
  const PinoGpio ledDados;
  const PinoGpio ledFalhaSerial;
  // The pool of the shutdown poll; set once the database answered.
  std::unique_ptr<Banco> banco;
  // Set once the serial line is open (its spool is replayed before any new frame).
  std::optional<GravadorRegistros> gravador;
};

}  // namespace estacao
