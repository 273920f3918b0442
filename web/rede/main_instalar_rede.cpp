// instalar-rede: the root-owned step of the network save. Started by systemd
// when the site leaves a request (estacao-rede.path); installs it as the eth0
// interface file when it passes the site's own rules, and refuses anything
// else with one log line.
//   instalar-rede [PEDIDO [DESTINO]]
// PEDIDO defaults to /var/lib/estacao/pedido-rede/eth0, DESTINO to
// /etc/network/interfaces.d/eth0. Exit status 1 when a request was refused.
#include <sys/stat.h>

#include "common/log.h"
#include "web/rede/interface_eth0.h"
#include "web/rede/pedido_rede.h"

using namespace estacao;

int main(int argc, char** argv) {
  if (argc > 3) {
    escreverLog("uso: instalar-rede [PEDIDO [DESTINO]]");
    return 2;
  }
  const std::filesystem::path pedido = argc > 1 ? argv[1] : kPedidoRedePadrao;
  const std::filesystem::path destino = argc > 2 ? argv[2] : kArquivoInterfaceEth0Padrao;
  ::umask(022);
  auto r = atenderPedidoRede(pedido, destino);
  if (!r) {
    logf("[REDE] Pedido de configuração de rede recusado: {}", r.error().texto);
    return 1;
  }
  if (r->instalado) logf("[REDE] {} instalado: {}", destino.string(), r->descricao);
  return 0;
}
