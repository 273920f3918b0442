// The database of both collector programs.
#pragma once

#include <memory>

#include "common/banco.h"

namespace estacao {

// Prepares the pool on `config` and tests the connection (the first error is
// returned), then sets `limites` and logs "Conectado ao MariaDB/MySQL com sucesso.".
Resultado<std::unique_ptr<Banco>> inicializarBanco(const ConfiguracaoBanco& config, LimitesPool limites);

}  // namespace estacao
