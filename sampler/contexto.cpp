#include "sampler/contexto.h"

#include "common/configuracao.h"
#include "sampler/confirmacao_coletor.h"

ConfiguracaoAmostrador lerConfiguracaoAmostrador() {
  return ConfiguracaoAmostrador{lerConfigBanco(), lerVariavelOu("AMOSTRAS_PATH", kCaminhoAmostrasPadrao),
                                lerCarenciaColetor()};
}
