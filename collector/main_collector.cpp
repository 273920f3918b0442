// collector: base-board frames into the database, with LED feedback, a serial
// watchdog and the shutdown-request poll.
#include <thread>

#include "collector/banco_coletor.h"
#include "collector/desligamento.h"
#include "collector/encerramento.h"
#include "collector/gpio.h"
#include "collector/gravador.h"
#include "collector/leitura.h"
#include "collector/parada.h"
#include "collector/serial.h"
#include "collector/vigia.h"
#include "common/configuracao.h"
#include "common/log.h"

int main() {
  // Merged here already (inicializarBanco merges it again, which changes
  // nothing) so that GPIO_ROOT may come from .env like the other settings.
  carregarArquivoEnv();
  definirRaizGPIO(lerVariavelOu("GPIO_ROOT", kRaizGpioPadrao));
  iniciarGPIO(kPinoLedDados);
  iniciarGPIO(kPinoLedFalhaSerial);

  static UltimoDado ultimoDado(std::chrono::steady_clock::now());
  std::thread([] { vigiarFalhaSerial(ultimoDado); }).detach();

  auto banco = inicializarBanco();
  if (!banco) {
    escreverGPIO(kPinoLedFalhaSerial, "0");
    fatalf("Erro crítico no banco: {}\n", banco.error().texto);
  }
  Banco& db = **banco;
  // A request left over from before this start must not halt the station now.
  (void)limparPedidoDesligamento(db);

  std::string caminho = caminhoPortaSerial();
  auto porta = abrirPortaSerial(caminho);
  if (!porta) {
    escreverGPIO(kPinoLedFalhaSerial, "0");
    fatalf("Falha na porta serial {}: {}\n", caminho, porta.error().texto);
  }
  configurarPlacaBase(*porta);

  // Records left in the spool by the last run are written before any new frame.
  GravadorRegistros::Opcoes opcoesGravador;
  opcoesGravador.spool = caminhoSpool();
  static GravadorRegistros gravador(lerConfigBanco(), opcoesGravador);
  instalarEncerramento([](const char* sinal) { encerrarColetor(gravador, sinal); });

  static const AcaoDesligamento desligar{"sudo",
                                         {"shutdown", "-h", "now"},
                                         [] {
                                           escreverGPIO(kPinoLedDados, "1");
                                           escreverGPIO(kPinoLedFalhaSerial, "1");
                                         },
                                         [] { salvaguardarGravacao(gravador); }};
  std::thread([&db] { checarShutdown(db, desligar); }).detach();

  OpcoesColetor opcoes{piscarLedData, depuracaoSerialAtiva(), /*guardarEventoZero=*/false};
  GanchosLeitura ganchos{[] {
                           ultimoDado.registrar(std::chrono::steady_clock::now());
                           escreverGPIO(kPinoLedFalhaSerial, "1");
                         },
                         [] { escreverGPIO(kPinoLedFalhaSerial, "0"); }};
  escreverLog("Ouvindo porta serial (MySQL + GPIO Feedback)...");
  executarLeitura(*porta, gravador, opcoes, ganchos);
}
