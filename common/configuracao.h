// Settings: the process environment, merged once at start with a `.env` file.
//
// File syntax: one NAME=VALUE assignment per line. Blank lines and lines whose
// first non-blank character is '#' are skipped; an optional leading "export "
// is allowed; surrounding blanks of NAME and VALUE are dropped; a VALUE wrapped
// in matching single or double quotes loses them (double quotes also turn \n
// into a newline); outside quotes, " #" starts a comment. A line without '='
// makes the whole file unparsable, and then nothing of it is applied.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/erro.h"

namespace estacao {

// Parses the text of a settings file; nullopt when a line does not parse.
std::optional<std::map<std::string, std::string>> interpretarArquivoEnv(std::string_view texto);

// Merges the file into the environment without replacing variables already
// present. Returns false (and applies nothing) when the file is missing,
// unreadable or does not parse.
bool carregarArquivoEnv(const std::string& caminho = ".env");

// A variable's value; empty text when unset. The programs read their
// settings through their table (common/opcoes.h), in main; benchmarks and
// tools read their own knobs with these.
std::string lerVariavel(const char* nome);

// A variable's value, or `padrao` when it is unset or empty.
std::string lerVariavelOu(const char* nome, std::string_view padrao);

// The samples directory when AMOSTRAS_PATH is unset or empty.
inline constexpr const char* kCaminhoAmostrasPadrao = "./amostras";

}  // namespace estacao
