#include "web/sistema/arquivo_rede.h"

#include <chrono>
#include <string>

#include "common/log.h"
#include "web/rede/interface_eth0.h"
#include "web/rede/pedido_rede.h"

namespace estacao {

namespace {
// How long a save waits for the root-owned step to take its request.
constexpr std::chrono::seconds kEsperaPedidoRede{15};
}  // namespace

Resultado<> gravarArquivoRede(const ContextoWeb& ctx, std::string_view ip, std::string_view netmask,
                              std::string_view gateway) {
  const std::string& caminho = ctx.config.caminhos.interfaceEth0;
  const std::string& pedido = ctx.config.caminhos.pedidoEth0;
  const std::string texto = textoInterfaceEth0(ip, netmask, gateway);
  // Installed layout: only a request, installed by the root-owned step.
  auto escrita = pedido.empty() ? gravarInterfaceEth0(caminho, texto)
                                : pedirInterfaceEth0(pedido, caminho, texto, kEsperaPedidoRede);
  if (!escrita) {
    logf("[ERRO] Falha ao reescrever {}: {}", caminho, escrita.error().texto);
    return escrita;
  }
  escreverLog("[REDE] Arquivo eth0 atualizado com sucesso no Linux.");
  return {};
}

}  // namespace estacao
