// The settings of the sampler and of amostra, read once by their main, and
// the context each turn of their loops works with.
#pragma once

#include <chrono>
#include <string>

#include "common/contexto_programa.h"

namespace estacao {

struct ConfiguracaoAmostrador {
  ConfiguracaoBanco banco{};                // DB_* (common/banco.h)
  std::string diretorioAmostras{};          // AMOSTRAS_PATH, or kCaminhoAmostrasPadrao when unset or empty
  std::chrono::seconds carenciaColetor{};   // COLETOR_CARENCIA_S (see confirmacao_coletor.h)
};

// The settings from the values of the programs' table (sampler/opcoes_amostrador.h).
ConfiguracaoAmostrador lerConfiguracaoAmostrador(const ValoresOpcoes& valores);

// Built by main (or a test); the pool and the seams outlive it. The clock is
// the turn's "now" and the samples' generation time.
using ContextoAmostrador = ContextoPrograma<ConfiguracaoAmostrador>;

// How `sampler` and `amostra` open their pool: no test at start (they start
// without a database and their statements retry each turn), so only a pool
// that cannot be prepared ends them, with "Erro crítico ao conectar no banco: ..."
// (max open 5, max idle 2) and "Erro banco: ..." (no limits) respectively.
AberturaBanco aberturaBancoSampler();
AberturaBanco aberturaBancoAmostra();

}  // namespace estacao
