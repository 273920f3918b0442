// Writing sample files so that no reader ever sees half of one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/erro.h"

// Creates the directory and its missing parents (mode 0777 before the umask).
Resultado<> criarDiretorioAmostras(const std::filesystem::path& diretorio);

// Writes the whole text under a temporary name in the destination's directory
// (mode 0644 before the umask) and renames it into place, replacing any file
// of that name. On failure the temporary file is removed and the destination
// is left as it was.
Resultado<> gravarArquivoAmostra(const std::filesystem::path& destino, std::string_view conteudo);
