// What both collector programs do before they stop, or before the station is
// powered off: nothing they have received may be lost.
#pragma once

#include <filesystem>

#include "collector/gravador.h"

namespace estacao {

// Drains the write queue for up to 5 s and appends what is left to the spool,
// with a line "[SPOOL] <n> registro(s) pendente(s) guardado(s) em <path>"
// when anything was left.
void salvaguardarGravacao(GravadorRegistros& gravador);

// At SIGTERM or SIGINT: logs "Sinal <name> recebido. Encerrando...", stops
// taking records, salvaguardarGravacao, logs "Coletor encerrado." and ends the
// process with status 0.
[[noreturn]] void encerrarColetor(GravadorRegistros& gravador, const char* sinal);

}  // namespace estacao
