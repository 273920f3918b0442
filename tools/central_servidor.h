// Routes of the local central-server stand-in: POST .../api/status,
// .../api/eventos and .../api/amostras under any base path, checked against
// the API key; GET / (a page) and GET /resumo (totals as JSON).
#pragma once

#include <httplib.h>

#include <string>

#include "tools/central_registro.h"

namespace estacao {

// A post whose "X-API-Key" differs from `chave` gets 401; one whose body is
// not JSON gets 400; any other post to the three endpoints is kept and gets 200.
void configurarCentral(httplib::Server& servidor, RegistroCentral& registro, std::string chave);

}  // namespace estacao
