// The operating system's interface file for eth0: its content, where it lives
// and how it is replaced.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/erro.h"

namespace estacao {

// Path of the interface file unless the setting ETH0_INTERFACE_FILE names another.
inline constexpr const char* kArquivoInterfaceEth0Padrao = "/etc/network/interfaces.d/eth0";

// True for an IPv4 address in dotted-quad form: four decimal numbers from 0 to
// 255 separated by dots, nothing else. A number with a leading zero ("010") is
// refused, since the system's address parser would read it as octal.
bool ehEnderecoIPv4(std::string_view texto);

// The six-line static configuration of eth0 with the given address, netmask
// and gateway, and the fixed DNS servers.
std::string textoInterfaceEth0(std::string_view ip, std::string_view netmask, std::string_view gateway);

// Replaces the interface file whole with `conteudo` (through a temporary file
// and a rename in the file's own directory). When `caminho` is a symbolic link,
// the file it finally points to is replaced and the link stays: the installed
// layout links /etc/network/interfaces.d/eth0, in a directory only root may
// write, to a file in a directory the service's group may write.
Resultado<> gravarInterfaceEth0(const std::filesystem::path& caminho, std::string_view conteudo);

}  // namespace estacao
