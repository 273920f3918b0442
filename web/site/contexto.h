// Everything the site's handlers work with, built once by web/main (or by a
// test) and passed to every handler: the settings read at start, the database
// pool, the clock, the rendered pages, the session and login-attempt tables
// and the seam through which the power commands run. Nothing of it is
// process-wide: two contexts (two tests) never share state.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/banco.h"
#include "estacao/espaco_disco.h"
#include "common/relogio_monotonico.h"
#include "common/tempo.h"
#include "web/site/carga_dispositivo.h"
#include "web/site/estado_banco.h"
#include "web/site/fatos_estacao.h"
#include "web/acesso/middleware.h"
#include "web/site/paginas.h"
#include "web/http/servidor.h"
#include "web/acesso/tentativas_login.h"
#include "web/acesso/vagas_exportacao.h"
#include "web/aovivo/transmissao_ao_vivo.h"

namespace estacao {

// Where the site's files are, relative to the working directory unless
// absolute.
struct CaminhosWeb {
  std::string modelos = "templates";              // base.html, the pages and login.html
  std::string estaticos = "./static";             // served under "/static/"
  std::string amostras;                           // AMOSTRAS_PATH
  std::string interfaceEth0;                      // ETH0_INTERFACE_FILE
  // ETH0_PEDIDO: when set, the site writes the interface file it wants here
  // and a root-owned step installs it as interfaceEth0 (web/rede/pedido_rede.h);
  // unset, the site writes interfaceEth0 itself.
  std::string pedidoEth0;
  FontesCarga carga;                              // /proc files and the root measured by the dashboard
};

// The settings of the site, read once, at start.
struct ConfiguracaoWeb {
  ConfiguracaoBanco banco;      // DB_*
  std::string porta = "8080";   // API_PORT
  std::string senhaAdmin;       // ADMIN_PASSWORD: the first account's password
  LimitesServidor servidor;     // WEB_LIMITE_CABECALHO, WEB_LIMITE_CORPO, WEB_TEMPO_OCIOSO, WEB_CONEXOES*
  LimitesDisco disco;           // DISCO_AVISO_PCT, DISCO_LIMPEZA_PCT, DISCO_DADOS_PATH
  CaminhosWeb caminhos;
  FontesFatos fatos;            // SERIAL_DEVICE, FAIXAS_PLACA (web/site/fatos_estacao.h)
  OpcoesAoVivo aoVivo;          // WEB_AO_VIVO_ESPECTADORES (web/aovivo/transmissao_ao_vivo.h)
  // COMANDO_REINICIAR, COMANDO_DESLIGAR: program and arguments of the power
  // commands (the package asks logind instead, see packaging/README.md).
  std::vector<std::string> comandoReiniciar{"sudo", "reboot"};
  std::vector<std::string> comandoDesligar{"sudo", "shutdown", "-h", "now"};
};

// Every setting above from the values of the site's table (web/opcoes_web.h).
ConfiguracaoWeb lerConfiguracaoWeb(const ValoresOpcoes& valores);

// Runs a power command (reboot, halt) once the reply is out; a failure is
// logged, nothing else.
using ComandoEnergia = std::function<void(std::string programa, std::vector<std::string> argumentos)>;

// The default: runs the command 3 s from now on a detached task, so the reply
// is complete before the machine goes down.
void executarComandoEnergiaDepois(std::string programa, std::vector<std::string> argumentos);

struct ContextoWeb {
  ContextoWeb(ConfiguracaoWeb configuracao, Banco& banco, ModelosPaginas paginas,
              const Relogio& relogio = relogioSistema(), ComandoEnergia energia = executarComandoEnergiaDepois,
              const RelogioMonotonico& monotonico = relogioMonotonicoSistema())
      : config(std::move(configuracao)),
        banco(banco),
        relogio(relogio),
        monotonico(monotonico),
        paginas(std::move(paginas)),
        sessoes(relogio),
        tentativas({}, monotonico),
        exportacoes(config.servidor.exportacoesPorSessao, config.servidor.exportacoes),
        energia(std::move(energia)),
        estadoBanco(std::chrono::seconds(2), monotonico) {}
  ContextoWeb(const ContextoWeb&) = delete;
  ContextoWeb& operator=(const ContextoWeb&) = delete;

  const ConfiguracaoWeb config;
  Banco& banco;
  const Relogio& relogio;
  const RelogioMonotonico& monotonico;  // durations: back-off, uptime, the database check's validity
  const ModelosPaginas paginas;
  TabelaSessoes sessoes;
  TabelaTentativas tentativas;
  VagasExportacao exportacoes;
  // One network save at a time: the row and the interface file are written
  // under it, so after saves that overlap both hold the values of one save.
  std::mutex travaGravacaoRede;
  ComandoEnergia energia;
  // Where the station's facts come from (web/site/fatos_estacao.h); a test swaps the serial-port check.
  FontesFatos fontesFatos = config.fatos;
  EstadoBanco estadoBanco;
  // The live page's one reader and its viewers; declared last, so it stops
  // before anything its viewers' session checks use.
  TransmissaoAoVivo aoVivo{banco, relogio, config.aoVivo};
};

}  // namespace estacao
