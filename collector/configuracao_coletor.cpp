#include "collector/configuracao_coletor.h"

#include "collector/configuracao_saude.h"
#include "common/configuracao.h"

namespace estacao {

ConfiguracaoColetor lerConfiguracaoColetor() {
  ConfiguracaoColetor c;
  c.portaSerial = lerVariavelOu("SERIAL_DEVICE", kPortaSerialPadrao);
  c.raizGpio = lerVariavelOu("GPIO_ROOT", kRaizGpioPadrao);
  c.depuracaoSerial = lerVariavel("DEBUG_SERIAL") == "true";
  c.spool = lerVariavelOu("COLETOR_SPOOL", kSpoolPadrao);
  c.banco = lerConfiguracaoBanco();
  c.saude = lerLimitesSaude();
  c.comandoDesligar = lerComandoOu("COMANDO_DESLIGAR", "sudo shutdown -h now");
  return c;
}

}  // namespace estacao
