// The shutdown request filed by the administration site in
// `solicita_desligamento` of the settings row, polled by the collectors.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/banco.h"
#include "common/comando.h"

namespace estacao {

inline constexpr std::chrono::seconds kIntervaloDesligamento{10};

struct AcaoDesligamento {
  std::string programa;                 // looked up by the command runner (through PATH)
  std::vector<std::string> argumentos;
  std::function<void()> antes;          // run first (`collector`: both LEDs to "1"); may be empty
  // Run after the request is cleared, right before the command: the
  // collectors drain their write queue and spool the rest. May be empty.
  std::function<void()> antesDoComando;
};

// "UPDATE configuracoes_sistema SET solicita_desligamento = 0 WHERE id = 1".
Resultado<> limparPedidoDesligamento(Banco& banco);

// One poll: when the flag of row 1 reads exactly 1, logs
// "Pedido de SHUTDOWN recebido. Desligando...", runs `antes`, clears the flag,
// runs `antesDoComando` and then runs the command through `comandos` and waits
// for it (a failure is logged, nothing else, so a refused command is not
// repeated by later polls). A failed query, a missing row or any other value
// is no request. Returns whether a request was taken.
bool atenderPedidoDesligamento(Banco& banco, const AcaoDesligamento& acao, const ExecutorComandos& comandos);

// Forever: wait `intervalo`, then one poll.
[[noreturn]] void vigiarPedidoDesligamento(Banco& banco, const AcaoDesligamento& acao, const ExecutorComandos& comandos,
                                           std::chrono::milliseconds intervalo = kIntervaloDesligamento);

}  // namespace estacao
