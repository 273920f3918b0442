#include "web/site/contexto.h"

#include <chrono>
#include <thread>

#include "common/log.h"
#include "web/rede/interface_eth0.h"

namespace estacao {

std::vector<LimitesServidor::Fila> filasDoSite() {
  return {{std::string(kFilaSaude.nome), 2}, {std::string(kFilaExportacao.nome), 2}};
}

ConfiguracaoWeb lerConfiguracaoWeb(const ValoresOpcoes& v) {
  ConfiguracaoWeb c;
  c.banco = lerConfiguracaoBanco(v);
  c.porta = v.texto("API_PORT");
  c.senhaAdmin = v.texto("ADMIN_PASSWORD");
  c.servidor = lerLimitesServidor(v);
  c.servidor.filas = filasDoSite();
  c.exportacoes = static_cast<unsigned>(v.inteiro("WEB_EXPORTACOES"));
  c.exportacoesPorSessao = static_cast<unsigned>(v.inteiro("WEB_EXPORTACOES_POR_SESSAO"));
  c.disco = lerLimitesDisco(v);
  c.fatos = lerFontesFatos(v);
  c.caminhos.amostras = v.texto("AMOSTRAS_PATH");
  c.caminhos.interfaceEth0 = v.texto("ETH0_INTERFACE_FILE");
  c.caminhos.pedidoEth0 = v.texto("ETH0_PEDIDO");
  c.comandoReiniciar = v.comando("COMANDO_REINICIAR");
  c.comandoDesligar = v.comando("COMANDO_DESLIGAR");
  return c;
}

void executarComandoEnergiaDepois(const ExecutorComandos& comandos, std::string programa,
                                  std::vector<std::string> argumentos) {
  std::thread([&comandos, programa = std::move(programa), argumentos = std::move(argumentos)] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (auto r = comandos.executar(programa, argumentos); !r) logf("[ERRO] Comando {} falhou: {}", programa, r.error().texto);
  }).detach();
}

AberturaBanco aberturaBancoWeb() {
  return AberturaBanco{.limites = LimitesPool{10, 5, std::chrono::seconds(300)},
                       .testar = true,
                       .anuncio = "[DB] Conectando em {host}:{porta}/{nome}",
                       .falhaPreparo = "[DB] Falha ao configurar cliente MySQL: {erro}",
                       .falhaTeste = "[DB] Sem conexão com {host}: {erro}"};
}

}  // namespace estacao
