// Files that readers must never see half-written (sample files, the network
// interface file): written whole under a temporary name in the same directory,
// flushed to disk and renamed into place.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/erro.h"

namespace estacao {

// A failed system call on a file, as every function here reports it:
// "<operacao> <caminho>: <system message>", with errno `e` as its code.
std::unexpected<Erro> erroSistema(const char* operacao, const std::filesystem::path& caminho, int e);

// Replaces `destino` with `conteudo` (a new file gets mode 0644 before the
// umask). The data and the rename are flushed to disk before success is
// returned, so a power cut leaves either the old or the new file. On failure
// the temporary file is removed, `destino` is left as it was, and the error
// reads "<operation> <destino>: <system message>".
Resultado<> substituirArquivo(const std::filesystem::path& destino, std::string_view conteudo);

// Appends `texto` to `arquivo` (created with mode 0644 before the umask, with
// its missing directories; an empty file first gets `cabecalho`, when one is
// given), and flushes it to disk before success is returned, with the
// directory of a new file, so a power cut keeps everything appended before.
// Errors read "<operation> <arquivo>: <system message>"; a failed write may
// leave part of `texto` at the end of the file.
Resultado<> acrescentarArquivo(const std::filesystem::path& arquivo, std::string_view texto,
                               std::string_view cabecalho = {});

// The whole content of `arquivo`; a file that does not exist reads as empty.
// Errors read "<operation> <arquivo>: <system message>".
Resultado<std::string> lerArquivoOuVazio(const std::filesystem::path& arquivo);

// Creates the directory and its missing parents (mode 0777 before the umask);
// an existing directory is no error.
Resultado<> criarDiretorios(const std::filesystem::path& diretorio);

}  // namespace estacao
