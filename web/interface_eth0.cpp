/*
 * Locates the eth0 interface file, where ETH0_INTERFACE_FILE overrides the default path. It checks
 * dotted-quad IPv4 text, builds a static eth0 stanza from address, netmask and gateway, and
 * replaces a file's content through a synced temporary file that is renamed over the target.
 * textoInterfaceEth0 performs no checks of its own, so its inputs must pass ehEnderecoIPv4
 * beforehand.
 */
#include "web/interface_eth0.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/configuracao.h"

std::string caminhoInterfaceEth0() {
  return lerVariavelOu("ETH0_INTERFACE_FILE", "/etc/network/interfaces.d/eth0");
}

bool ehEnderecoIPv4(std::string_view texto) {
  int partes = 0;
  size_t i = 0;
  while (true) {
    size_t inicio = i;
    int valor = 0;
    // Reading stops after four digits, so an overlong run such as "1234" is rejected as too many
    // digits before the value can grow large.
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9' && i - inicio < 4) {
      valor = valor * 10 + (texto[i] - '0');
      ++i;
    }
    size_t digitos = i - inicio;
    if (digitos == 0 || digitos > 3 || valor > 255) return false;
    if (digitos > 1 && texto[inicio] == '0') return false;
    ++partes;
    if (i == texto.size()) return partes == 4;
    // A fifth part or any byte other than '.' after a part rejects the text. A trailing dot fails
    // on the next pass, which finds zero digits.
    if (texto[i] != '.' || partes == 4) return false;
    ++i;
  }
}

// Arguments are inserted verbatim, and the nameserver line is fixed.
std::string textoInterfaceEth0(std::string_view ip, std::string_view netmask, std::string_view gateway) {
  std::string t = "allow-hotplug eth0\niface eth0 inet static\n    address ";
  t += ip;
  t += "\n    netmask ";
  t += netmask;
  t += "\n    gateway ";
  t += gateway;
  t += "\n    dns-nameserver 1.1.1.1 8.8.8.8\n";
  return t;
}

namespace {
Resultado<> erroSistema(const char* operacao, const std::string& caminho) {
  // errno is saved before building the message, because the string and strerror calls that follow
  // could change it.
  int e = errno;
  return falha(std::string(operacao) + " " + caminho + ": " + std::strerror(e), e);
}
}  // namespace

Resultado<> substituirArquivo(const std::string& caminho, std::string_view conteudo) {
  std::filesystem::path destino(caminho);
  std::filesystem::path pasta = destino.has_parent_path() ? destino.parent_path() : std::filesystem::path(".");
  // The temporary file sits in the target's own directory, so the rename stays within one
  // filesystem.
  std::string modelo = (pasta / ("." + destino.filename().string() + ".XXXXXX")).string();
  int fd = mkstemp(modelo.data());
  if (fd < 0) return erroSistema("open", caminho);
  auto desistir = [&](const char* operacao) {
    auto erro = erroSistema(operacao, caminho);
    close(fd);
    unlink(modelo.c_str());
    return erro;
  };
  // mkstemp creates the file with mode 0600, and this call widens it to the final mode 0644.
  if (fchmod(fd, 0644) != 0) return desistir("chmod");
  size_t escrito = 0;
  while (escrito < conteudo.size()) {
    // write may store only part of the buffer, so the loop continues from `escrito` and retries
    // when a signal interrupts it.
    ssize_t n = write(fd, conteudo.data() + escrito, conteudo.size() - escrito);
    if (n < 0) {
      if (errno == EINTR) continue;
      return desistir("write");
    }
    escrito += static_cast<size_t>(n);
  }
  // The data reaches the disk before the rename, so the target name never points at an unwritten
  // file.
  if (fsync(fd) != 0) return desistir("sync");
  if (close(fd) != 0) {
    auto erro = erroSistema("close", caminho);
    unlink(modelo.c_str());
    return erro;
  }
  // rename swaps the content in one step, so readers see either the old file or the new one, never
  // a partial one.
  if (rename(modelo.c_str(), caminho.c_str()) != 0) {
    auto erro = erroSistema("rename", caminho);
    unlink(modelo.c_str());
    return erro;
  }
  // The rename itself reaches the disk with the directory.
  int dir = open(pasta.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    // The result is not checked because the new file is already in place by this point.
    fsync(dir);
    close(dir);
  }
  return {};
}
