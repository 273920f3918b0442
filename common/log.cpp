/*
 * Builds each log line with a local-time prefix and writes it to standard error while holding one
 * mutex, calling write until every byte is out. Lines from threads of this process therefore never
 * mix. encerrarComErro logs and then calls _Exit(1), which skips destructors and atexit handlers.
 */
#include "common/log.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace estacao {

namespace {
std::mutex travaLog;

void escreverTudo(const std::string& linha) {
  const char* p = linha.data();
  size_t resta = linha.size();
  while (resta > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any write error other than EINTR drops the rest of the line.
      return;
    }
    p += n;
    resta -= static_cast<size_t>(n);
  }
}
}  // namespace

void escreverLog(std::string_view mensagem) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char prefixo[32];
  std::strftime(prefixo, sizeof prefixo, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string linha;
  linha.reserve(mensagem.size() + 24);
  linha += prefixo;
  linha += mensagem;
  // The prefix is always there, so back() is valid even for an empty message.
  if (linha.back() != '\n') linha += '\n';
  std::lock_guard trava(travaLog);
  escreverTudo(linha);
}

void encerrarComErro(std::string_view mensagem) {
  escreverLog(mensagem);
  std::_Exit(1);
}

}  // namespace estacao
