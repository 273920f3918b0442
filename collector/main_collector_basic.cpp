// collector-basic: base-board frames into the database and the
// shutdown-request poll, without GPIO, setup command or watchdog.
#include <thread>

#include "collector/banco_coletor.h"
#include "collector/contexto.h"
#include "collector/desligamento.h"
#include "collector/destino_saude.h"
#include "collector/encerramento.h"
#include "collector/leitura.h"
#include "collector/opcoes_coletor.h"
#include "collector/parada.h"
#include "collector/serial.h"
#include "common/configuracao.h"
#include "common/fuso_horario.h"
#include "common/log.h"

using namespace estacao;

int main(int argc, char** argv) {
  if (pedeAjuda(argc, argv)) return imprimirAjuda("collector-basic", opcoesCollectorBasic());
  carregarArquivoEnv();
  ContextoColetor ctx(lerConfiguracaoColetor(lerOpcoesDoAmbiente(opcoesCollectorBasic())));
  auto banco = inicializarBanco(ctx.configuracao.banco, ctx.configuracao.limitesPool);
  if (!banco) fatalf("Erro crítico no banco: {}\n", banco.error().texto);
  ctx.banco = std::move(*banco);
  if (auto f = exigirMesmoFusoHorario(*ctx.banco); !f) {
    logf("[AVISO] Fuso horário do banco não verificado: {}", f.error().texto);
  }
  // A request left over from before this start must not halt the station now.
  if (auto r = limparPedidoDesligamento(*ctx.banco); !r) {
    logf("[AVISO] Pedido de desligamento anterior não limpo: {}", r.error().texto);
  }

  const std::string& caminho = ctx.configuracao.portaSerial;
  auto porta = abrirPortaSerial(caminho);
  if (!porta) fatalf("Falha na porta serial {}: {}\n", caminho, porta.error().texto);

  // Records left in the spool by the last run are written before any new frame.
  GravadorRegistros::Opcoes opcoesGravador;
  opcoesGravador.spool = ctx.configuracao.spool;
  ctx.gravador.emplace(ctx.configuracao.banco, opcoesGravador);
  instalarEncerramento([&ctx](const char* sinal) { encerrarColetor(*ctx.gravador, sinal); });

  const AcaoDesligamento desligar{"shutdown", {"-h", "now"}, {}, [&ctx] { salvaguardarGravacao(*ctx.gravador); }};
  std::thread([&] { vigiarPedidoDesligamento(*ctx.banco, desligar); }).detach();

  OpcoesColetor opcoes{{}, /*depuracaoSerial=*/false, /*guardarEventoZero=*/true};
  // Every passage also feeds the lane-health evaluator; its events take the writer's queue.
  DestinoComSaude destino(*ctx.gravador, *ctx.banco, ctx.configuracao.saude);
  escreverLog("Ouvindo porta serial (MySQL Mode)...");
  executarLeitura(*porta, destino, opcoes, GanchosLeitura{});
}
