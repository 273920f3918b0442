// collector: base-board frames into the database, with LED feedback, a serial
// watchdog and the shutdown-request poll.
#include <thread>

#include "collector/banco_coletor.h"
#include "collector/desligamento.h"
#include "collector/gpio.h"
#include "collector/gravador.h"
#include "collector/leitura.h"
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

  static UltimoDado ultimoDado(relogioSistema().agora());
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

  static const AcaoDesligamento desligar{"sudo", {"shutdown", "-h", "now"}, [] {
                                           escreverGPIO(kPinoLedDados, "1");
                                           escreverGPIO(kPinoLedFalhaSerial, "1");
                                         }};
  std::thread([&db] { checarShutdown(db, desligar); }).detach();

  GravadorRegistros gravador(db);
  OpcoesColetor opcoes{piscarLedData, /*depuracaoSerial=*/true, /*guardarEventoZero=*/false};
  GanchosLeitura ganchos{
      [](Instante agora) {
        ultimoDado.registrar(agora);
        escreverGPIO(kPinoLedFalhaSerial, "1");
      },
      [] { escreverGPIO(kPinoLedFalhaSerial, "0"); }};
  escreverLog("Ouvindo porta serial (MySQL + GPIO Feedback)...");
  executarLeitura(*porta, gravador, opcoes, ganchos);
}
