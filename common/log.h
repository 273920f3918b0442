// Process log: one line per message on standard error, prefixed with the local
// date and time "YYYY/MM/DD HH:MM:SS ". Safe to call from several threads; each
// line reaches the file descriptor in a single write.
#pragma once

#include <fmt/format.h>

#include <string_view>

namespace estacao {

// Writes one line; a trailing newline is added unless the message ends in one.
void escreverLog(std::string_view mensagem);

// Logs the message and ends the process with status 1, without clean-up.
[[noreturn]] void encerrarComErro(std::string_view mensagem);

template <class... Args>
void logf(fmt::format_string<Args...> formato, Args&&... args) {
  escreverLog(fmt::format(formato, std::forward<Args>(args)...));
}

template <class... Args>
[[noreturn]] void fatalf(fmt::format_string<Args...> formato, Args&&... args) {
  encerrarComErro(fmt::format(formato, std::forward<Args>(args)...));
}

}  // namespace estacao
