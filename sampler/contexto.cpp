/*
 * Builds the sampler settings from the option values, and the pool openings of the two generators,
 * neither of which tests the database at start.
 */
#include "sampler/contexto.h"

#include "sampler/confirmacao_coletor.h"

namespace estacao {

ConfiguracaoAmostrador lerConfiguracaoAmostrador(const ValoresOpcoes& v) {
  // Field order follows ConfiguracaoAmostrador: database, samples directory, collector grace.
  return ConfiguracaoAmostrador{lerConfiguracaoBanco(v), v.texto("AMOSTRAS_PATH"), lerCarenciaColetor(v)};
}

AberturaBanco aberturaBancoSampler() {
  return AberturaBanco{.limites = LimitesPool{.maxAbertas = 5, .maxOciosas = 2},
                       .testar = false,
                       .falhaPreparo = "Erro crítico ao conectar no banco: {erro}"};
}

AberturaBanco aberturaBancoAmostra() {
  // No pool limits: the client's defaults.
  return AberturaBanco{.limites = LimitesPool{}, .testar = false, .falhaPreparo = "Erro banco: {erro}"};
}

}  // namespace estacao
