/*
 * Builds the web site's configuration from option values and gives helpers for its database pools
 * and delayed power commands. lerConfiguracaoWeb copies each option into ConfiguracaoWeb, and the
 * export pool starts from the same connection settings as the site. aberturaBancoWeb and
 * limitarBancoWeb bound every wait of the site's pool by one limit. executarComandoEnergiaDepois
 * returns at once, and the command runs on its own thread 3 s later.
 */
#include "web/site/contexto.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/log.h"
#include "web/rede/interface_eth0.h"

namespace estacao {

// Three named queues, each given 2 as its second field.
std::vector<LimitesServidor::Fila> filasDoSite() {
  return {{std::string(kFilaSaude.nome), 2}, {std::string(kFilaExportacao.nome), 2},
          {std::string(kFilaEstadoBanco.nome), 2}};
}

ConfiguracaoWeb lerConfiguracaoWeb(const ValoresOpcoes& v) {
  ConfiguracaoWeb c;
  c.banco = lerConfiguracaoBanco(v);
  c.bancoExportacao = c.banco;
  c.limiteBanco = v.segundos("WEB_DB_TIMEOUT");
  c.porta = v.texto("API_PORT");
  c.senhaAdmin = v.texto("ADMIN_PASSWORD");
  c.servidor = lerLimitesServidor(v);
  // This replaces whatever filas lerLimitesServidor produced.
  c.servidor.filas = filasDoSite();
  c.exportacoes = static_cast<unsigned>(v.inteiro("WEB_EXPORTACOES"));
  c.exportacoesPorSessao = static_cast<unsigned>(v.inteiro("WEB_EXPORTACOES_POR_SESSAO"));
  c.disco = lerLimitesDisco(v);
  c.fatos = lerFontesFatos(v);
  c.caminhos.amostras = v.texto("AMOSTRAS_PATH");
  c.caminhos.interfaceEth0 = v.texto("ETH0_INTERFACE_FILE");
  c.caminhos.pedidoEth0 = v.texto("ETH0_PEDIDO");
  c.caminhos.registros = v.texto("WEB_REGISTROS_PASTA");
  c.comandoReiniciar = v.comando("COMANDO_REINICIAR");
  c.comandoDesligar = v.comando("COMANDO_DESLIGAR");
  c.aoVivo.maximoEspectadores = static_cast<unsigned>(v.inteiro("WEB_AO_VIVO_ESPECTADORES"));
  return c;
}

std::unique_ptr<Banco> abrirPoolExportacao(const ConfiguracaoWeb& c) {
  // At least one connection may open, even when WEB_EXPORTACOES is 0: max(1u, 0) = 1.
  auto pool = Banco::preparar(c.bancoExportacao, LimitesPool{.maxAbertas = static_cast<int>(std::max(1u, c.exportacoes)),
                                                   .maxOciosas = 1,
                                                   .maxIdade = std::chrono::seconds(300)});
  if (!pool) {
    logf("[DB] Exportações usarão o pool do site: {}", pool.error().texto);
    // A failed preparation is not fatal; the caller gets nullptr and must check for it.
    return nullptr;
  }
  return std::move(*pool);
}

void executarComandoEnergiaDepois(const ExecutorComandos& comandos, std::string programa,
                                  std::vector<std::string> argumentos) {
  // comandos is captured by reference, so the executor must outlive the 3 s wait. Program and
  // arguments are moved into the thread.
  std::thread([&comandos, programa = std::move(programa), argumentos = std::move(argumentos)] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The reply is already sent by now, so a failure can only be logged.
    if (auto r = comandos.executar(programa, argumentos); !r) logf("[ERRO] Comando {} falhou: {}", programa, r.error().texto);
  }).detach();
}

ConfiguracaoBanco limitarBancoWeb(ConfiguracaoBanco banco, std::chrono::seconds limite) {
  // Each limit is only ever lowered. With limite 5 s, a 30 s read limit becomes 5 s and a 2 s one
  // stays 2 s.
  banco.limiteConexao = std::min(banco.limiteConexao, limite);
  banco.limiteLeitura = std::min(banco.limiteLeitura, limite);
  banco.limiteEscrita = std::min(banco.limiteEscrita, limite);
  return banco;
}

AberturaBanco aberturaBancoWeb(std::chrono::seconds limite) {
  LimitesPool limites{10, 5, std::chrono::seconds(300)};
  // Waiting for a pool connection is bounded by the same limit as the connection itself.
  limites.esperaMaxima = limite;
  limites.falharSemResposta = true;
  return AberturaBanco{.limites = limites,
                       .testar = true,
                       .anuncio = "[DB] Conectando em {host}:{porta}/{nome}",
                       .falhaPreparo = "[DB] Falha ao configurar cliente MySQL: {erro}",
                       .falhaTeste = "[DB] Sem conexão com {host}: {erro}"};
}

}  // namespace estacao
