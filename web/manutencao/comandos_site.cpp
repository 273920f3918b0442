#include "web/manutencao/comandos_site.h"

namespace estacao {

Resultado<SaidaComando> executarComandoSite(const std::string& programa, const std::vector<std::string>& argumentos) {
  return executarComandoSaida(programa, argumentos, 4u << 20, std::chrono::seconds(5));
}

}  // namespace estacao
