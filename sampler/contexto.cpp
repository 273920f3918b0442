#include "sampler/contexto.h"

#include "common/configuracao.h"
#include "sampler/confirmacao_coletor.h"

namespace estacao {

Resultado<ConfiguracaoAmostrador> lerConfiguracaoAmostrador() {
  auto carencia = lerCarenciaColetor();
  if (!carencia) return std::unexpected(carencia.error());
  return ConfiguracaoAmostrador{lerConfiguracaoBanco(), lerVariavelOu("AMOSTRAS_PATH", kCaminhoAmostrasPadrao),
                                *carencia};
}

}  // namespace estacao
