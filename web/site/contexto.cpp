#include "web/site/contexto.h"

#include <chrono>
#include <thread>

#include "common/comando.h"
#include "common/configuracao.h"
#include "common/log.h"
#include "web/rede/interface_eth0.h"

namespace estacao {

Resultado<ConfiguracaoWeb> lerConfiguracaoWeb() {
  ConfiguracaoWeb c;
  c.banco = lerConfiguracaoBanco();
  c.porta = lerVariavelOu("API_PORT", c.porta);
  c.senhaAdmin = lerVariavel("ADMIN_PASSWORD");
  auto servidor = lerLimitesServidor();
  if (!servidor) return std::unexpected(servidor.error());
  c.servidor = std::move(*servidor);
  auto disco = lerLimitesDisco();
  if (!disco) return std::unexpected(disco.error());
  c.disco = std::move(*disco);
  auto fatos = lerFontesFatos();
  if (!fatos) return std::unexpected(fatos.error());
  c.fatos = std::move(*fatos);
  c.caminhos.amostras = lerVariavelOu("AMOSTRAS_PATH", kCaminhoAmostrasPadrao);
  c.caminhos.interfaceEth0 = lerVariavelOu("ETH0_INTERFACE_FILE", kArquivoInterfaceEth0Padrao);
  c.caminhos.pedidoEth0 = lerVariavel("ETH0_PEDIDO");
  c.comandoReiniciar = lerComandoOu("COMANDO_REINICIAR", "sudo reboot");
  c.comandoDesligar = lerComandoOu("COMANDO_DESLIGAR", "sudo shutdown -h now");
  return c;
}

void executarComandoEnergiaDepois(std::string programa, std::vector<std::string> argumentos) {
  std::thread([programa = std::move(programa), argumentos = std::move(argumentos)] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (auto r = executarComando(programa, argumentos); !r) logf("[ERRO] Comando {} falhou: {}", programa, r.error().texto);
  }).detach();
}

}  // namespace estacao
