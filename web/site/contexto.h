// Everything the site's handlers work with, built once by web/main (or by a
// test) and passed to every handler: the settings read at start, the database
// pool, the clocks, the command runner, the rendered pages, the session and
// login-attempt tables and the seam through which the power commands run.
// Nothing of it is process-wide: two contexts (two tests) never share state.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/contexto_programa.h"
#include "estacao/espaco_disco.h"
#include "common/relogio_monotonico.h"
#include "common/tempo.h"
#include "web/site/banco_web.h"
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
  // WEB_REGISTROS_PASTA: when set, the programs' log lines are read from
  // "<program>.log" files there instead of the journal (a station whose
  // programs do not run under systemd, such as the demo).
  std::string registros;
  FontesCarga carga;                              // /proc files and the root measured by the dashboard
};

// The site's own queues beside the core's (web/http/roteador.h): the health
// checks the pages poll have threads of their own, and exports (long reads in
// batches) wait only for one another; two threads each.
inline constexpr FilaRota kFilaSaude{"saude"};
inline constexpr FilaRota kFilaExportacao{"exportacao"};
// Whether the database answers: never behind a read that hangs.
inline constexpr FilaRota kFilaEstadoBanco{"banco"};
std::vector<LimitesServidor::Fila> filasDoSite();

// The settings of the site, read once, at start.
struct ConfiguracaoWeb {
  ConfiguracaoBanco banco;      // DB_*, with the site's WEB_DB_TIMEOUT laid over (limitarBancoWeb)
  ConfiguracaoBanco bancoExportacao;  // DB_* as set: the exports' pool (ContextoWeb::bancoExportacao)
  // WEB_DB_TIMEOUT: the site's own limit on each wait for the database (see aberturaBancoWeb).
  std::chrono::seconds limiteBanco = kLimiteBancoWebPadrao;
  std::string porta = "8080";   // API_PORT
  std::string senhaAdmin;       // ADMIN_PASSWORD: the first account's password
  // WEB_LIMITE_CABECALHO, WEB_LIMITE_CORPO, WEB_TEMPO_OCIOSO, WEB_CONEXOES*, and the site's queues.
  LimitesServidor servidor{.filas = filasDoSite()};
  unsigned exportacoes = 4;           // WEB_EXPORTACOES: exports running at once (web/acesso/vagas_exportacao.h); beyond: 429
  unsigned exportacoesPorSessao = 2;  // WEB_EXPORTACOES_POR_SESSAO: of them, per session
  LimitesDisco disco;           // DISCO_AVISO_PCT, DISCO_LIMPEZA_PCT, DISCO_DADOS_PATH
  CaminhosWeb caminhos;
  FontesFatos fatos;            // SERIAL_DEVICE, FAIXAS_PLACA (web/site/fatos_estacao.h)
  OpcoesAoVivo aoVivo;          // WEB_AO_VIVO_ESPECTADORES (web/aovivo/transmissao_ao_vivo.h)
  // COMANDO_REINICIAR, COMANDO_DESLIGAR: program and arguments of the power
  // commands (the package asks logind instead, see packaging/README.md).
  std::vector<std::string> comandoReiniciar{"sudo", "reboot"};
  std::vector<std::string> comandoDesligar{"sudo", "shutdown", "-h", "now"};
};

// The exports' own pool (ContextoWeb::bancoExportacao): the DB_* settings as
// they are, at most WEB_EXPORTACOES connections; none is opened here.
// nullptr (logged) when it cannot be made.
std::unique_ptr<Banco> abrirPoolExportacao(const ConfiguracaoWeb& configuracao);

// Every setting above from the values of the site's table (web/opcoes_web.h).
ConfiguracaoWeb lerConfiguracaoWeb(const ValoresOpcoes& valores);

// Runs a power command (reboot, halt) once the reply is out; a failure is
// logged, nothing else.
using ComandoEnergia = std::function<void(std::string programa, std::vector<std::string> argumentos)>;

// The default: runs the command through `comandos` 3 s from now on a detached
// task, so the reply is complete before the machine goes down. `comandos`
// must live as long as the process (the programs' runner does).
void executarComandoEnergiaDepois(const ExecutorComandos& comandos, std::string programa,
                                  std::vector<std::string> argumentos);

// The one context shape (common/contexto_programa.h) over the site's
// settings, plus what only the site holds. `energia` empty: the power
// commands run through the context's command runner (executarComandoEnergiaDepois).
struct ContextoWeb : ContextoPrograma<ConfiguracaoWeb> {
  ContextoWeb(ConfiguracaoWeb configuracao, Banco& banco, const Plataforma& plataforma, ModelosPaginas paginas,
              ComandoEnergia energia = {})
      : ContextoPrograma(std::move(configuracao), banco, plataforma),
        paginas(std::move(paginas)),
        sessoes(relogio),
        tentativas({}, monotonico),
        exportacoes(config.exportacoesPorSessao, config.exportacoes),
        energia(energia ? std::move(energia) : energiaPeloExecutor(comandos)),
        estadoBanco(std::chrono::seconds(2), monotonico) {}
  ContextoWeb(const ContextoWeb&) = delete;
  ContextoWeb& operator=(const ContextoWeb&) = delete;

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

  // Exports read a month or more in long statements, on a queue of their
  // own: they wait for the database as long as the DB_* time-outs allow
  // (DB_READ_TIMEOUT), not WEB_DB_TIMEOUT, which would end an export whose
  // reads a slow card or a busy server stretch past a few seconds. The
  // site's pool when this one could not be made.
  Banco& bancoExportacao() { return exportacao_ ? *exportacao_ : banco; }

 private:
  std::unique_ptr<Banco> exportacao_ = abrirPoolExportacao(config);

  static ComandoEnergia energiaPeloExecutor(const ExecutorComandos& comandos) {
    return [&comandos](std::string programa, std::vector<std::string> argumentos) {
      executarComandoEnergiaDepois(comandos, std::move(programa), std::move(argumentos));
    };
  }
};

// How the site opens its pool: max open 10, max idle 5, max age 300 s,
// tested; "[DB] Conectando em host:porta/nome" first, and
// "[DB] Falha ao configurar cliente MySQL: ..." or "[DB] Sem conexão com host: ..."
// end the process.
//
// The site answers people, so it waits for the database no longer than
// `limite` (WEB_DB_TIMEOUT) at a time: for a free connection here, and
// connecting, each answer and each send through limitarBancoWeb; while the
// server stays silent its statements fail at once, but for one that tries it
// (LimitesPool::falharSemResposta). The samplers' long bulk updates keep
// their own, longer DB_READ_TIMEOUT.
AberturaBanco aberturaBancoWeb(std::chrono::seconds limite = kLimiteBancoWebPadrao);

// `banco` with its connection time-outs no longer than `limite`.
ConfiguracaoBanco limitarBancoWeb(ConfiguracaoBanco banco, std::chrono::seconds limite);

}  // namespace estacao
