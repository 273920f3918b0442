/*
 * Polls the settings row for a shutdown request; when it is found, clears it and runs the
 * power-off command. vigiarPedidoDesligamento repeats the poll forever.
 */
#include "collector/desligamento.h"

#include <thread>

#include "collector/consultas.h"
#include "common/comando.h"
#include "common/log.h"

namespace estacao {

Resultado<> limparPedidoDesligamento(Banco& banco) {
  auto r = banco.executar(consultas::kLimparPedidoDesligamento);
  if (!r) return std::unexpected(r.error());
  return {};
}

bool atenderPedidoDesligamento(Banco& banco, const AcaoDesligamento& acao, const ExecutorComandos& comandos) {
  auto linha = banco.consultarLinha(consultas::kLerPedidoDesligamento);
  if (!linha || !*linha) return false;
  auto valor = (*linha)->inteiro(0);
  // Only exactly 1 counts; a NULL, a non-integer or any other number is no request.
  if (!valor || *valor != 1) return false;
  escreverLog("Pedido de SHUTDOWN recebido. Desligando...");
  if (acao.antes) acao.antes();
  // A request left set halts the station again at the collector's next start.
  if (auto r = limparPedidoDesligamento(banco); !r) {
    logf("[ERRO] Pedido de desligamento não foi limpo: {}", r.error().texto);
  }
  if (acao.antesDoComando) acao.antesDoComando();
  if (auto r = comandos.executar(acao.programa, acao.argumentos); !r) {
    logf("[ERRO] Comando de desligamento falhou: {}", r.error().texto);
  }
  // Returns true even when clearing or the command failed: the request was taken and is not
  // retried here.
  return true;
}

void vigiarPedidoDesligamento(Banco& banco, const AcaoDesligamento& acao, const ExecutorComandos& comandos,
                              std::chrono::milliseconds intervalo) {
  for (;;) {
    // The sleep comes first, so the first poll happens one interval after the start.
    std::this_thread::sleep_for(intervalo);
    atenderPedidoDesligamento(banco, acao, comandos);
  }
}

}  // namespace estacao
