// Password hashes: bcrypt through the system's crypt library.
#pragma once

#include <string>

#include "common/erro.h"

namespace estacao {

// A new bcrypt hash ("$2b$10$...") of the password, with a fresh random salt.
Resultado<std::string> gerarHashSenha(const std::string& senha, int custo = 10);

// True when `hash` is a well-formed bcrypt hash ($2a$, $2b$ or $2y$) of `senha`;
// false for any other hash text.
bool conferirSenha(const std::string& senha, const std::string& hash);

}  // namespace estacao
