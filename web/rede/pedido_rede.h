// The network save split in two: the site, which runs without privileges,
// writes only a request (the interface file it wants); a small root-owned
// step (instalar-rede, started by systemd when the request appears) checks
// the request with the same rules as "/api/rede" and installs it. Whoever
// controls the site can then ask only for a valid static address, never for
// an ifupdown stanza of its own (an "up" line runs as root).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/erro.h"

namespace estacao {

// Where the packaged step looks for the request and where it installs it.
inline constexpr const char* kPedidoRedePadrao = "/var/lib/estacao/pedido-rede/eth0";

// Largest request accepted: the template with three of the longest addresses
// fits many times over.
inline constexpr std::size_t kMaxBytesPedidoRede = 1024;

// The site's half. Writes `conteudo` to `pedido` (temporary name and rename in
// its directory), waits up to `espera` for the step to take it (the request
// disappears) and then checks that `instalado` holds exactly `conteudo`.
// An error names what went wrong; a request not taken in time is removed.
Resultado<> pedirInterfaceEth0(const std::filesystem::path& pedido, const std::filesystem::path& instalado,
                               std::string_view conteudo, std::chrono::milliseconds espera);

// The step's half, run as root. Takes the request at `pedido` (always removed
// once looked at), accepts it only when it is exactly the template of
// textoInterfaceEth0 with three addresses that conferirRede accepts, and
// replaces `destino` whole with it (mode 0644, temporary file and rename in
// its directory). Refuses, without following it, a request or a destination
// that is a symbolic link, a request that is not a regular file or is too
// large. No request at all is success with nothing done (`instalado` false).
struct ResultadoPedidoRede {
  bool instalado = false;
  std::string descricao;  // what was installed, for the log
};
Resultado<ResultadoPedidoRede> atenderPedidoRede(const std::filesystem::path& pedido,
                                                 const std::filesystem::path& destino);

}  // namespace estacao
