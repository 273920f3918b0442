// collector-basic: base-board frames into the database and the
// shutdown-request poll, without GPIO, setup command or watchdog.
#include <thread>

#include "collector/banco_coletor.h"
#include "collector/desligamento.h"
#include "collector/encerramento.h"
#include "collector/gravador.h"
#include "collector/leitura.h"
#include "collector/parada.h"
#include "collector/serial.h"
#include "common/log.h"

int main() {
  auto banco = inicializarBanco();
  if (!banco) fatalf("Erro crítico no banco: {}\n", banco.error().texto);
  Banco& db = **banco;
  // A request left over from before this start must not halt the station now.
  (void)limparPedidoDesligamento(db);

  std::string caminho = caminhoPortaSerial();
  auto porta = abrirPortaSerial(caminho);
  if (!porta) fatalf("Falha na porta serial {}: {}\n", caminho, porta.error().texto);

  // Records left in the spool by the last run are written before any new frame.
  GravadorRegistros::Opcoes opcoesGravador;
  opcoesGravador.spool = caminhoSpool();
  static GravadorRegistros gravador(lerConfigBanco(), opcoesGravador);
  instalarEncerramento([](const char* sinal) { encerrarColetor(gravador, sinal); });

  static const AcaoDesligamento desligar{"shutdown", {"-h", "now"}, {}, [] { salvaguardarGravacao(gravador); }};
  std::thread([&db] { checarShutdown(db, desligar); }).detach();

  OpcoesColetor opcoes{{}, /*depuracaoSerial=*/false, /*guardarEventoZero=*/true};
  escreverLog("Ouvindo porta serial (MySQL Mode)...");
  executarLeitura(*porta, gravador, opcoes, GanchosLeitura{});
}
