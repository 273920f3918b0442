/*
 * Writes sample files atomically. The text goes to a hidden temporary file beside the destination,
 * which is renamed over it only once every byte is written and the descriptor is closed. Each
 * failing step removes the temporary file and reports errno under the step's name.
 */
#include "sampler/arquivo_amostra.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <system_error>

namespace {
std::string textoErrno(int e) { return std::strerror(e); }
}  // namespace

Resultado<> criarDiretorioAmostras(const std::filesystem::path& diretorio) {
  std::error_code ec;
  std::filesystem::create_directories(diretorio, ec);
  if (ec) return falha(fmt::format("mkdir {}: {}", diretorio.string(), ec.message()), ec.value());
  return {};
}

Resultado<> gravarArquivoAmostra(const std::filesystem::path& destino, std::string_view conteudo) {
  // Shared by every call in the process; with the process id it keeps two writes from choosing the
  // same temporary name.
  static std::atomic<unsigned> sequencia{0};
  // A hidden name in the same directory: the rename stays on one file system
  // and directory listings never pick the half-written file up.
  std::filesystem::path temporario =
      destino.parent_path() / fmt::format(".{}.{}-{}.tmp", destino.filename().string(), getpid(), sequencia++);
  int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    int e = errno;
    return falha(fmt::format("open {}: {}", destino.string(), textoErrno(e)), e);
  }
  const char* p = conteudo.data();
  size_t resta = conteudo.size();
  // write may take fewer bytes than asked, so the loop advances by what was written, and an
  // interrupted call is retried.
  while (resta > 0) {
    ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(temporario.c_str());
      return falha(fmt::format("write {}: {}", destino.string(), textoErrno(e)), e);
    }
    p += n;
    resta -= static_cast<size_t>(n);
  }
  // close can report a deferred write error, so it is checked before the rename exposes the file.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temporario.c_str());
    return falha(fmt::format("close {}: {}", destino.string(), textoErrno(e)), e);
  }
  if (::rename(temporario.c_str(), destino.c_str()) != 0) {
    int e = errno;
    ::unlink(temporario.c_str());
    return falha(fmt::format("rename {}: {}", destino.string(), textoErrno(e)), e);
  }
  return {};
}
