/*
 * Checks dotted-quad address text, builds the fixed eth0 stanza from three addresses, and writes
 * it to the file that a path finally names, following symbolic links one step at a time.
 */
#include "web/rede/interface_eth0.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "common/arquivo.h"

namespace estacao {

bool ehEnderecoIPv4(std::string_view texto) {
  int partes = 0;
  size_t i = 0;
  while (true) {
    size_t inicio = i;
    int valor = 0;
    // Each part reads at most four digits, so valor stays small, and a fourth digit then fails the
    // digits > 3 test. For example, "1234.0.0.1" is refused.
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9' && i - inicio < 4) {
      valor = valor * 10 + (texto[i] - '0');
      ++i;
    }
    size_t digitos = i - inicio;
    if (digitos == 0 || digitos > 3 || valor > 255) return false;
    if (digitos > 1 && texto[inicio] == '0') return false;
    ++partes;
    if (i == texto.size()) return partes == 4;
    // After the fourth part, anything left is refused. So "1.2.3.4." fails here, and so does a
    // space or a letter after any part.
    if (texto[i] != '.' || partes == 4) return false;
    ++i;
  }
}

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

Resultado<> gravarInterfaceEth0(const std::filesystem::path& caminho, std::string_view conteudo) {
  // A bounded walk along the links: a loop of links is an error, not a hang.
  std::filesystem::path destino = caminho;
  // Follows at most eight links; a ninth link returns ELOOP. A relative target is joined to the
  // link's own directory. When symlink_status fails, for example on a missing file, the loop ends
  // and the path is written as it stands.
  for (int saltos = 0;; ++saltos) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(destino, ec))) break;
    if (saltos == 8) return falha(fmt::format("readlink {}: too many levels of symbolic links", caminho.string()), TipoErro::sistema, ELOOP);
    std::filesystem::path alvo = std::filesystem::read_symlink(destino, ec);
    if (ec) return falha(fmt::format("readlink {}: {}", destino.string(), ec.message()), TipoErro::sistema, ec.value());
    destino = alvo.is_absolute() ? alvo : destino.parent_path() / alvo;
  }
  return substituirArquivo(destino, conteudo);
}

}  // namespace estacao
