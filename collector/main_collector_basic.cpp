// collector-basic: base-board frames into the database and the
// shutdown-request poll, without GPIO, setup command or watchdog.
#include <thread>

#include "collector/contexto.h"
#include "collector/desligamento.h"
#include "collector/destino_saude.h"
#include "collector/encerramento.h"
#include "collector/leitura.h"
#include "collector/opcoes_coletor.h"
#include "collector/parada.h"
#include "collector/serial.h"
#include "common/configuracao.h"
#include "common/log.h"

using namespace estacao;

int main(int argc, char** argv) {
  if (pedeAjuda(argc, argv)) return imprimirAjuda("collector-basic", opcoesCollectorBasic());
  carregarArquivoEnv();
  ConfiguracaoColetor config = lerConfiguracaoColetor(lerOpcoesDoAmbiente(opcoesCollectorBasic()));
  const AberturaBanco abertura = aberturaBancoColetor(config);
  auto programa = abrirPrograma<ContextoColetor>(std::move(config), abertura);
  ContextoColetor& ctx = programa.contexto;
  // A request left over from before this start must not halt the station now.
  if (auto r = limparPedidoDesligamento(ctx.banco); !r) {
    logf("[AVISO] Pedido de desligamento anterior não limpo: {}", r.error().texto);
  }

  const std::string& caminho = ctx.config.portaSerial;
  auto porta = abrirPortaSerial(caminho);
  if (!porta) fatalf("Falha na porta serial {}: {}\n", caminho, porta.error().texto);

  // Records left in the spool by the last run are written before any new frame.
  GravadorRegistros::Opcoes opcoesGravador;
  opcoesGravador.spool = ctx.config.spool;
  opcoesGravador.relogio = &ctx.relogio;
  ctx.gravador.emplace(ctx.config.banco, opcoesGravador);
  instalarEncerramento([&ctx](const char* sinal) { encerrarColetor(*ctx.gravador, sinal); });

  const AcaoDesligamento desligar{"shutdown", {"-h", "now"}, {}, [&ctx] { salvaguardarGravacao(*ctx.gravador); }};
  std::thread([&] { vigiarPedidoDesligamento(ctx.banco, desligar, ctx.comandos); }).detach();

  OpcoesColetor opcoes{{}, /*depuracaoSerial=*/false, /*guardarEventoZero=*/true};
  // Every passage also feeds the lane-health evaluator; its events take the writer's queue.
  DestinoComSaude destino(*ctx.gravador, ctx.banco, ctx.config.saude, DestinoComSaude::Opcoes{}, ctx.relogio);
  escreverLog("Ouvindo porta serial (MySQL Mode)...");
  executarLeitura(*porta, destino, opcoes, GanchosLeitura{});
}
