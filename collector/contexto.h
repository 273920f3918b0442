// What a collector program hands down from main: the one context shape
// (common/contexto_programa.h) over its settings, plus its writer. main
// builds it and never returns, so the program's tasks may keep references to
// it for the life of the process.
#pragma once

#include <functional>
#include <optional>

#include "collector/configuracao_coletor.h"
#include "collector/gravador.h"
#include "common/contexto_programa.h"

namespace estacao {

struct ContextoColetor : ContextoPrograma<ConfiguracaoColetor> {
  using ContextoPrograma::ContextoPrograma;
  ContextoColetor(const ContextoColetor&) = delete;
  ContextoColetor& operator=(const ContextoColetor&) = delete;

  // Set once the serial line is open (its spool is replayed before any new frame).
  std::optional<GravadorRegistros> gravador;
};

// How both collectors open their pool: the limits of `config`, tested, the
// zones compared; "Conectado ao MariaDB/MySQL com sucesso." on success,
// "Erro crítico no banco: <error>" (after `antesDeEncerrar`) on failure.
AberturaBanco aberturaBancoColetor(const ConfiguracaoColetor& config, std::function<void()> antesDeEncerrar = {});

}  // namespace estacao
