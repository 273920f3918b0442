#include "sampler/contexto.h"

#include "common/configuracao.h"
#include "sampler/confirmacao_coletor.h"

namespace estacao {

ConfiguracaoAmostrador lerConfiguracaoAmostrador() {
  return ConfiguracaoAmostrador{lerConfiguracaoBanco(), lerVariavelOu("AMOSTRAS_PATH", kCaminhoAmostrasPadrao),
                                lerCarenciaColetor()};
}

}  // namespace estacao
