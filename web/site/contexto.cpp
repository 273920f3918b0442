#include "web/site/contexto.h"

#include <chrono>
#include <thread>

#include "common/comando.h"
#include "common/log.h"
#include "web/rede/interface_eth0.h"

namespace estacao {

ConfiguracaoWeb lerConfiguracaoWeb(const ValoresOpcoes& v) {
  ConfiguracaoWeb c;
  c.banco = lerConfiguracaoBanco(v);
  c.porta = v.texto("API_PORT");
  c.senhaAdmin = v.texto("ADMIN_PASSWORD");
  c.servidor = lerLimitesServidor(v);
  c.disco = lerLimitesDisco(v);
  c.fatos = lerFontesFatos(v);
  c.caminhos.amostras = v.texto("AMOSTRAS_PATH");
  c.caminhos.interfaceEth0 = v.texto("ETH0_INTERFACE_FILE");
  c.caminhos.pedidoEth0 = v.texto("ETH0_PEDIDO");
  c.comandoReiniciar = v.comando("COMANDO_REINICIAR");
  c.comandoDesligar = v.comando("COMANDO_DESLIGAR");
  c.aoVivo.maximoEspectadores = static_cast<unsigned>(v.inteiro("WEB_AO_VIVO_ESPECTADORES"));
  return c;
}

void executarComandoEnergiaDepois(std::string programa, std::vector<std::string> argumentos) {
  std::thread([programa = std::move(programa), argumentos = std::move(argumentos)] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (auto r = executarComando(programa, argumentos); !r) logf("[ERRO] Comando {} falhou: {}", programa, r.error().texto);
  }).detach();
}

}  // namespace estacao
