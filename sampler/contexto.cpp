#include "sampler/contexto.h"

#include "sampler/confirmacao_coletor.h"

namespace estacao {

ConfiguracaoAmostrador lerConfiguracaoAmostrador(const ValoresOpcoes& v) {
  return ConfiguracaoAmostrador{lerConfiguracaoBanco(v), v.texto("AMOSTRAS_PATH"), lerCarenciaColetor(v)};
}

}  // namespace estacao
