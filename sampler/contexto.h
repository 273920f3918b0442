// The settings of the sampler and of amostra, read once by their main, and
// the context each turn of their loops works with.
#pragma once

#include <chrono>
#include <string>

#include "common/banco.h"
#include "common/tempo.h"

namespace estacao {

struct ConfiguracaoAmostrador {
  ConfiguracaoBanco banco;                // DB_* (common/banco.h)
  std::string diretorioAmostras;          // AMOSTRAS_PATH, or kCaminhoAmostrasPadrao when unset or empty
  std::chrono::seconds carenciaColetor;   // COLETOR_CARENCIA_S (see confirmacao_coletor.h)
};

// The settings from the values of the programs' table (sampler/opcoes_amostrador.h).
ConfiguracaoAmostrador lerConfiguracaoAmostrador(const ValoresOpcoes& valores);

// Built by main (or a test); the pool and the clock outlive it.
struct ContextoAmostrador {
  Banco& banco;
  const Relogio& relogio;         // the turn's "now" and the samples' generation time
  std::string diretorioAmostras;  // where sample files go
};

}  // namespace estacao
