#include "sampler/contexto.h"

#include "common/configuracao.h"
#include "sampler/confirmacao_coletor.h"

ConfiguracaoAmostrador lerConfiguracaoAmostrador() {
  return ConfiguracaoAmostrador{lerConfiguracaoBanco(), lerVariavelOu("AMOSTRAS_PATH", kCaminhoAmostrasPadrao),
                                lerCarenciaColetor()};
}
