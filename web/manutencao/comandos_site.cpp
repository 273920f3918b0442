/*
 * Runs a site command through the given runner, with output capped at kSaidaMaximaComandoSite
 * bytes and run time capped at kLimiteComandoSite.
 */
#include "web/manutencao/comandos_site.h"

namespace estacao {

Resultado<SaidaComando> executarComandoSite(const ExecutorComandos& comandos, const std::string& programa,
                                            const std::vector<std::string>& argumentos) {
  return comandos.executarSaida(programa, argumentos, kSaidaMaximaComandoSite, kLimiteComandoSite);
}

}  // namespace estacao
