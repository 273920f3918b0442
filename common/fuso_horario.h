// The programs and the database server must read the wall clock in one time
// zone: the programs stamp rows and bound windows in local time, the server
// fills its own default times (and compares with NOW()) in its zone.
#pragma once

#include "common/banco.h"
#include "common/erro.h"

namespace estacao {

// The server's UTC offset now, in seconds (NOW() less UTC_TIMESTAMP()).
Resultado<long> lerFusoHorarioBanco(ExecutorSql& banco);

// This program's UTC offset now (its TZ), in seconds.
long fusoHorarioLocal();

// "UTC-03:00" for -10800.
std::string textoFusoHorario(long segundos);

// Compares the two offsets at start. When they differ, logs
// "[ERRO] Fuso horário do banco (UTC...) difere do deste programa (UTC...): use o mesmo fuso (TZ) no servidor e nos programas"
// and ends the process with status 1. A database failure is returned (the
// offsets were not compared).
Resultado<> exigirMesmoFusoHorario(ExecutorSql& banco);

}  // namespace estacao
