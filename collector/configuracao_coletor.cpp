/*
 * Fills a ConfiguracaoColetor from the collector's option values and builds the AberturaBanco that
 * both collectors pass when opening their pool.
 */
#include "collector/configuracao_coletor.h"

#include "collector/configuracao_saude.h"
#include "collector/contexto.h"

namespace estacao {

ConfiguracaoColetor lerConfiguracaoColetor(const ValoresOpcoes& v) {
  ConfiguracaoColetor c;
  c.portaSerial = v.texto("SERIAL_DEVICE");
  // GPIO_ROOT, DEBUG_SERIAL and COMANDO_DESLIGAR are `collector`'s alone.
  c.raizGpio = v.tem("GPIO_ROOT") ? v.texto("GPIO_ROOT") : kRaizGpioPadrao;
  // An unset DEBUG_SERIAL is false without reading it as a boolean.
  c.depuracaoSerial = v.tem("DEBUG_SERIAL") && v.booleano("DEBUG_SERIAL");
  c.spool = v.texto("COLETOR_SPOOL");
  c.banco = lerConfiguracaoBanco(v);
  c.saude = lerLimitesSaude(v);
  // When COMANDO_DESLIGAR is absent, the default command in the struct stays.
  if (v.tem("COMANDO_DESLIGAR")) c.comandoDesligar = v.comando("COMANDO_DESLIGAR");
  return c;
}

// limitesPool is not read from any option in lerConfiguracaoColetor, so its struct default
// applies; preparation and test failures share one message template, and both the connection test
// and the zone comparison are switched on.
AberturaBanco aberturaBancoColetor(const ConfiguracaoColetor& config, std::function<void()> antesDeEncerrar) {
  return AberturaBanco{.limites = config.limitesPool,
                       .testar = true,
                       .verificarFuso = true,
                       .falhaPreparo = "Erro crítico no banco: {erro}\n",
                       .falhaTeste = "Erro crítico no banco: {erro}\n",
                       .sucesso = "Conectado ao MariaDB/MySQL com sucesso.",
                       .antesDeEncerrar = std::move(antesDeEncerrar)};
}

}  // namespace estacao
