// collector: base-board frames into the database, with LED feedback, a serial
// watchdog and the shutdown-request poll.
#include <thread>

#include "collector/banco_coletor.h"
#include "collector/contexto.h"
#include "collector/desligamento.h"
#include "collector/destino_saude.h"
#include "collector/encerramento.h"
#include "collector/gpio.h"
#include "collector/leitura.h"
#include "collector/opcoes_coletor.h"
#include "collector/parada.h"
#include "collector/serial.h"
#include "collector/vigia.h"
#include "common/configuracao.h"
#include "common/fuso_horario.h"
#include "common/log.h"

using namespace estacao;

int main(int argc, char** argv) {
  if (pedeAjuda(argc, argv)) return imprimirAjuda("collector", opcoesCollector());
  // Merged before anything is read, so every setting (GPIO_ROOT included) may
  // come from .env.
  carregarArquivoEnv();
  ContextoColetor ctx(lerConfiguracaoColetor(lerOpcoesDoAmbiente(opcoesCollector())));
  iniciarGPIO(ctx.ledDados);
  iniciarGPIO(ctx.ledFalhaSerial);

  UltimoDado ultimoDado(relogioMonotonicoSistema().agora());
  std::thread([&] { vigiarFalhaSerial(ultimoDado, ctx.ledFalhaSerial); }).detach();

  auto banco = inicializarBanco(ctx.configuracao.banco, ctx.configuracao.limitesPool);
  if (!banco) {
    escreverGPIO(ctx.ledFalhaSerial, "0");
    fatalf("Erro crítico no banco: {}\n", banco.error().texto);
  }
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
  if (!porta) {
    escreverGPIO(ctx.ledFalhaSerial, "0");
    fatalf("Falha na porta serial {}: {}\n", caminho, porta.error().texto);
  }
  configurarPlacaBase(*porta);

  // Records left in the spool by the last run are written before any new frame.
  GravadorRegistros::Opcoes opcoesGravador;
  opcoesGravador.spool = ctx.configuracao.spool;
  ctx.gravador.emplace(ctx.configuracao.banco, opcoesGravador);
  instalarEncerramento([&ctx](const char* sinal) { encerrarColetor(*ctx.gravador, sinal); });

  const auto& comando = ctx.configuracao.comandoDesligar;
  const AcaoDesligamento desligar{comando.front(),
                                  {comando.begin() + 1, comando.end()},
                                  [&ctx] {
                                    escreverGPIO(ctx.ledDados, "1");
                                    escreverGPIO(ctx.ledFalhaSerial, "1");
                                  },
                                  [&ctx] { salvaguardarGravacao(*ctx.gravador); }};
  std::thread([&] { vigiarPedidoDesligamento(*ctx.banco, desligar); }).detach();

  PulsadorLed pulsoDados(ctx.ledDados);
  OpcoesColetor opcoes{[&pulsoDados] { pulsoDados.pulsar(); }, ctx.configuracao.depuracaoSerial,
                       /*guardarEventoZero=*/false};
  GanchosLeitura ganchos{[&] {
                           ultimoDado.registrar(relogioMonotonicoSistema().agora());
                           escreverGPIO(ctx.ledFalhaSerial, "1");
                         },
                         [&ctx] { escreverGPIO(ctx.ledFalhaSerial, "0"); }};
  // Every passage also feeds the lane-health evaluator; its events take the writer's queue.
  DestinoComSaude destino(*ctx.gravador, *ctx.banco, ctx.configuracao.saude);
  escreverLog("Ouvindo porta serial (MySQL + GPIO Feedback)...");
  executarLeitura(*porta, destino, opcoes, ganchos);
}
