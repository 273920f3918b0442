// collector: base-board frames into the database, with LED feedback, a serial
// watchdog and the shutdown-request poll.
#include <thread>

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
#include "common/log.h"

using namespace estacao;

int main(int argc, char** argv) {
  if (pedeAjuda(argc, argv)) return imprimirAjuda("collector", opcoesCollector());
  // Merged before anything is read, so every setting (GPIO_ROOT included) may
  // come from .env.
  carregarArquivoEnv();
  ConfiguracaoColetor config = lerConfiguracaoColetor(lerOpcoesDoAmbiente(opcoesCollector()));
  const PinoGpio ledDados{config.raizGpio, kPinoLedDados};
  const PinoGpio ledFalhaSerial{config.raizGpio, kPinoLedFalhaSerial};
  iniciarGPIO(ledDados);
  iniciarGPIO(ledFalhaSerial);

  UltimoDado ultimoDado(relogioMonotonicoSistema().agora());
  std::thread([&] { vigiarFalhaSerial(ultimoDado, ledFalhaSerial); }).detach();

  const AberturaBanco abertura = aberturaBancoColetor(config, [&] { escreverGPIO(ledFalhaSerial, "0"); });
  auto programa = abrirPrograma<ContextoColetor>(std::move(config), abertura);
  ContextoColetor& ctx = programa.contexto;
  // A request left over from before this start must not halt the station now.
  if (auto r = limparPedidoDesligamento(ctx.banco); !r) {
    logf("[AVISO] Pedido de desligamento anterior não limpo: {}", r.error().texto);
  }

  const std::string& caminho = ctx.config.portaSerial;
  auto porta = abrirPortaSerial(caminho);
  if (!porta) {
    escreverGPIO(ledFalhaSerial, "0");
    fatalf("Falha na porta serial {}: {}\n", caminho, porta.error().texto);
  }
  configurarPlacaBase(*porta);

  // Records left in the spool by the last run are written before any new frame.
  GravadorRegistros::Opcoes opcoesGravador;
  opcoesGravador.spool = ctx.config.spool;
  opcoesGravador.relogio = &ctx.relogio;
  ctx.gravador.emplace(ctx.config.banco, opcoesGravador);
  instalarEncerramento([&ctx](const char* sinal) { encerrarColetor(*ctx.gravador, sinal); });

  const auto& comando = ctx.config.comandoDesligar;
  const AcaoDesligamento desligar{comando.front(),
                                  {comando.begin() + 1, comando.end()},
                                  [&] {
                                    escreverGPIO(ledDados, "1");
                                    escreverGPIO(ledFalhaSerial, "1");
                                  },
                                  [&ctx] { salvaguardarGravacao(*ctx.gravador); }};
  std::thread([&] { vigiarPedidoDesligamento(ctx.banco, desligar, ctx.comandos); }).detach();

  PulsadorLed pulsoDados(ledDados);
  OpcoesColetor opcoes{[&pulsoDados] { pulsoDados.pulsar(); }, ctx.config.depuracaoSerial,
                       /*guardarEventoZero=*/false};
  GanchosLeitura ganchos{[&] {
                           ultimoDado.registrar(ctx.monotonico.agora());
                           escreverGPIO(ledFalhaSerial, "1");
                         },
                         [&] { escreverGPIO(ledFalhaSerial, "0"); }};
  // Every passage also feeds the lane-health evaluator; its events take the writer's queue.
  DestinoComSaude destino(*ctx.gravador, ctx.banco, ctx.config.saude, DestinoComSaude::Opcoes{}, ctx.relogio);
  escreverLog("Ouvindo porta serial (MySQL + GPIO Feedback)...");
  executarLeitura(*porta, destino, opcoes, ganchos);
}
