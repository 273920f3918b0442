// The database of both collector programs.
#pragma once

#include <memory>

#include "common/banco.h"

// Merges `.env` into the environment, reads DB_USER, DB_PASS, DB_HOST,
// DB_PORT and DB_NAME, prepares the pool and tests the connection (the first
// error is returned), then sets the limits 10 open, 5 idle, 180 s age and logs
// "Conectado ao MariaDB/MySQL com sucesso.".
Resultado<std::unique_ptr<Banco>> inicializarBanco();
