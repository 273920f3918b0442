// The database settings as the programs resolve them (the environment first,
// then the `.env` file for what the environment lacks), printed for the
// packaging scripts, so that the installer and the programs never read the
// file by different rules.
#pragma once

#include <string>

#include "common/banco.h"

namespace estacao {

// DB_USER, DB_PASS, DB_HOST, DB_PORT and DB_NAME, one "NAME='value'" line
// each, in that order; each value in single quotes, a quote inside written as
// '\'' , so that `eval` in a POSIX shell gives back every byte.
std::string textoConfiguracaoBanco(const ConfiguracaoBanco& config);

// Merges `arquivoEnv` into the environment and writes textoConfiguracaoBanco of the
// result to standard output; returns the exit status: 0, or 1 (with a line on
// standard error) when the file is missing, unreadable or does not parse.
int mostrarConfiguracaoBanco(const std::string& arquivoEnv);

}  // namespace estacao
