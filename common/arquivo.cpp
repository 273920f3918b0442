/*
 * Writes, appends and reads files through raw POSIX calls, and turns each failed call into an
 * error carrying its errno through erroSistema. Replacement writes a uniquely named temporary file
 * beside the target, syncs and closes it, renames it over the target and then syncs the directory.
 * Appending creates missing directories first and writes the header only into an empty file. Every
 * write loop retries after EINTR and keeps going after short writes until all bytes are written.
 */
#include "common/arquivo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <string>

namespace estacao {

std::unexpected<Erro> erroSistema(const char* operacao, const std::filesystem::path& caminho, int e) {
  return falha(fmt::format("{} {}: {}", operacao, caminho.string(), std::strerror(e)), TipoErro::sistema, e);
}

Resultado<> substituirArquivo(const std::filesystem::path& destino, std::string_view conteudo) {
  // The pid together with this counter makes each temporary name unique across processes and
  // threads, e.g. ".dados.csv.1234-0.tmp" and then "-1", and O_EXCL fails rather than reuse a
  // leftover file.
  static std::atomic<unsigned> sequencia{0};
  std::filesystem::path pasta = destino.has_parent_path() ? destino.parent_path() : std::filesystem::path(".");
  // A hidden name in the same directory: the rename stays on one file system
  // and directory listings never pick the half-written file up.
  std::filesystem::path temporario =
      pasta / fmt::format(".{}.{}-{}.tmp", destino.filename().string(), getpid(), sequencia++);
  int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return erroSistema("open", destino, errno);
  // errno is saved first because close and unlink may overwrite it before the error is built.
  auto desistir = [&](const char* operacao) {
    int e = errno;
    ::close(fd);
    ::unlink(temporario.c_str());
    return erroSistema(operacao, destino, e);
  };
  size_t escrito = 0;
  while (escrito < conteudo.size()) {
    ssize_t n = ::write(fd, conteudo.data() + escrito, conteudo.size() - escrito);
    if (n < 0) {
      if (errno == EINTR) continue;
      return desistir("write");
    }
    escrito += static_cast<size_t>(n);
  }
  // The data is flushed before the rename so the new name never points at content that has not
  // reached the disk.
  if (::fsync(fd) != 0) return desistir("sync");
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(temporario.c_str());
    return erroSistema("close", destino, e);
  }
  if (::rename(temporario.c_str(), destino.c_str()) != 0) {
    int e = errno;
    ::unlink(temporario.c_str());
    return erroSistema("rename", destino, e);
  }
  // The rename itself reaches the disk with the directory.
  int dir = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened is not reported, since the rename has already succeeded.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Resultado<> acrescentarArquivo(const std::filesystem::path& arquivo, std::string_view texto,
                               std::string_view cabecalho) {
  std::filesystem::path pasta = arquivo.has_parent_path() ? arquivo.parent_path() : std::filesystem::path(".");
  if (auto r = criarDiretorios(pasta); !r) return r;
  int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return erroSistema("open", arquivo, errno);
  // Seeking to the end returns the current size, so zero means the file is new or empty and gets
  // the header.
  bool novo = ::lseek(fd, 0, SEEK_END) == 0;
  std::string tudo;
  if (novo && !cabecalho.empty()) {
    tudo.reserve(cabecalho.size() + 1 + texto.size());
    tudo.append(cabecalho).append("\n").append(texto);
    // texto now views tudo, which stays alive until the function returns.
    texto = tudo;
  }
  std::size_t escrito = 0;
  while (escrito < texto.size()) {
    ssize_t n = ::write(fd, texto.data() + escrito, texto.size() - escrito);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return erroSistema("write", arquivo, e);
    }
    escrito += static_cast<std::size_t>(n);
  }
  // This flushes the file's data; a new file's name is flushed separately, through its directory,
  // below.
  if (::fdatasync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return erroSistema("sync", arquivo, e);
  }
  ::close(fd);
  if (novo) {
    // A new file's name reaches the disk with its directory.
    int dir = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return {};
}

Resultado<std::string> lerArquivoOuVazio(const std::filesystem::path& arquivo) {
  std::string texto;
  int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is not an error and yields the empty string.
    if (errno == ENOENT) return texto;
    return erroSistema("open", arquivo, errno);
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return erroSistema("read", arquivo, e);
    }
    if (n == 0) break;
    texto.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return texto;
}

Resultado<> criarDiretorios(const std::filesystem::path& diretorio) {
  std::error_code ec;
  // The error_code overload reports failure without throwing, and an existing directory leaves ec
  // clear.
  std::filesystem::create_directories(diretorio, ec);
  if (ec) return falha(fmt::format("mkdir {}: {}", diretorio.string(), ec.message()), TipoErro::sistema, ec.value());
  return {};
}

}  // namespace estacao
