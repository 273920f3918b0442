#include "collector/parada.h"

#include <cstdlib>

#include "common/log.h"

namespace estacao {

void salvaguardarGravacao(GravadorRegistros& gravador) {
  auto n = gravador.salvaguardar();
  if (!n) logf("[SPOOL] Falha ao gravar o spool: {}", n.error().texto);
  else if (*n > 0) logf("[SPOOL] {} registro(s) pendente(s) guardado(s) em {}", *n, gravador.arquivoSpool().string());
}

void encerrarColetor(GravadorRegistros& gravador, const char* sinal) {
  logf("Sinal {} recebido. Encerrando...", sinal);
  gravador.fechar();
  salvaguardarGravacao(gravador);
  escreverLog("Coletor encerrado.");
  // The writer and the other tasks may be waiting on the database: no
  // destructor runs, everything received is committed or in the spool.
  std::_Exit(0);
}

}  // namespace estacao
