/*
 * Carries a network change from the site to the root step and back through one request file.
 * pedirInterfaceEth0 writes the request and polls every 20 ms until it disappears or time runs
 * out, then compares the installed file with what it asked for. atenderPedidoRede opens the
 * request relative to its directory without following links, and reads at most kMaxBytesPedidoRede
 * bytes. It takes the three addresses, checks them with conferirRede, and requires that
 * textoInterfaceEth0 rebuild exactly the same bytes. It then installs them through gravarNaPasta,
 * and a scope guard removes the request once it exists.
 */
#include "web/rede/pedido_rede.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <thread>
#include <vector>

#include "common/arquivo.h"
#include "web/rede/interface_eth0.h"
#include "web/rede/validacao_rede.h"

namespace estacao {

namespace fs = std::filesystem;

namespace {

// A descriptor closed when it goes out of scope.
struct Descritor {
  // The value -1 means there is nothing to close. Copying is deleted, so a descriptor is never
  // closed twice.
  int fd = -1;
  explicit Descritor(int f) : fd(f) {}
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  ~Descritor() {
    if (fd >= 0) ::close(fd);
  }
};

// The directory itself, never a link in its place.
int abrirPasta(const fs::path& arquivo) {
  // A bare file name has no parent path, so "." stands for the current directory. O_NOFOLLOW makes
  // the open fail when the last component of the directory path is a link.
  fs::path pasta = arquivo.has_parent_path() ? arquivo.parent_path() : fs::path(".");
  return ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The three addresses of a request that is exactly the interface template;
// otherwise why not.
struct EnderecosPedido {
  std::string ip, netmask, gateway;
};
std::expected<EnderecosPedido, std::string> lerEnderecos(std::string_view texto) {
  std::vector<std::string_view> linhas;
  while (!texto.empty()) {
    auto fim = texto.find('\n');
    // A text that does not end in a newline is refused. An empty text gives zero lines, which the
    // count check refuses.
    if (fim == std::string_view::npos) return std::unexpected("a última linha não termina em quebra de linha");
    linhas.push_back(texto.substr(0, fim));
    texto.remove_prefix(fim + 1);
  }
  if (linhas.size() != 6) return std::unexpected(fmt::format("{} linhas em vez de 6", linhas.size()));
  auto valor = [&](std::size_t i, std::string_view prefixo) -> std::optional<std::string> {
    if (linhas[i].substr(0, prefixo.size()) != prefixo) return std::nullopt;
    return std::string(linhas[i].substr(prefixo.size()));
  };
  auto ip = valor(2, "    address "), mascara = valor(3, "    netmask "), gateway = valor(4, "    gateway ");
  if (!ip || !mascara || !gateway) return std::unexpected("as linhas não seguem o modelo do arquivo de eth0");
  return EnderecosPedido{*ip, *mascara, *gateway};
}

Resultado<> gravarNaPasta(int pasta, const fs::path& destino, std::string_view conteudo) {
  static std::atomic<unsigned> sequencia{0};
  // Hidden: ifupdown's "source interfaces.d/*" never reads the half-written file.
  const std::string temporario = fmt::format(".{}.{}-{}.tmp", destino.filename().string(), ::getpid(), sequencia++);
  int fd = ::openat(pasta, temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return erroSistema("open", destino, errno);
  // Saves errno before close and unlinkat can change it, then drops the temporary file so no
  // hidden file is left behind.
  auto desistir = [&](const char* operacao) {
    int e = errno;
    ::close(fd);
    ::unlinkat(pasta, temporario.c_str(), 0);
    return erroSistema(operacao, destino, e);
  };
  // Sets mode 0644 whatever umask trimmed from the mode given at creation.
  if (::fchmod(fd, 0644) != 0) return desistir("chmod");
  std::size_t escrito = 0;
  while (escrito < conteudo.size()) {
    ssize_t n = ::write(fd, conteudo.data() + escrito, conteudo.size() - escrito);
    if (n < 0) {
      if (errno == EINTR) continue;
      return desistir("write");
    }
    escrito += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the rename, so the destination name never points at contents
  // that are not yet written.
  if (::fsync(fd) != 0) return desistir("sync");
  if (::close(fd) != 0) {
    int e = errno;
    ::unlinkat(pasta, temporario.c_str(), 0);
    return erroSistema("close", destino, e);
  }
  // A rename within one directory replaces the destination in a single step: readers see either
  // the old file or the new one.
  if (::renameat(pasta, temporario.c_str(), pasta, destino.filename().c_str()) != 0) {
    int e = errno;
    ::unlinkat(pasta, temporario.c_str(), 0);
    return erroSistema("rename", destino, e);
  }
  ::fsync(pasta);
  return {};
}

}  // namespace

Resultado<> pedirInterfaceEth0(const fs::path& pedido, const fs::path& instalado, std::string_view conteudo,
                               std::chrono::milliseconds espera) {
  // When the request cannot be written, the error is returned at once and there is no wait.
  if (auto escrita = substituirArquivo(pedido, conteudo); !escrita) return escrita;
  const auto limite = std::chrono::steady_clock::now() + espera;
  std::error_code ec;
  // The step removes the request once it has looked at it, whether it was accepted or refused, so
  // the request's disappearance is the only signal the site waits for.
  while (fs::exists(fs::symlink_status(pedido, ec))) {
    if (std::chrono::steady_clock::now() >= limite) {
      // Withdrawn: the operator was told it failed, so it must not apply later.
      fs::remove(pedido, ec);
      return falha(fmt::format("o pedido {} não foi atendido em {} s", pedido.string(),
                               std::chrono::duration_cast<std::chrono::seconds>(espera).count()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int fd = ::open(instalado.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return falha(fmt::format("o pedido {} foi recusado (open {}: {})", pedido.string(), instalado.string(),
                                       std::strerror(errno)));
  Descritor arquivo(fd);
  // Reads one byte more than expected, so a longer file shows up as a larger count. With a
  // 120-byte request and a 121-byte file, n is 121, not 120.
  std::string lido(conteudo.size() + 1, '\0');
  ssize_t n = ::read(fd, lido.data(), lido.size());
  if (n != static_cast<ssize_t>(conteudo.size()) || std::string_view(lido.data(), conteudo.size()) != conteudo)
    return falha(fmt::format("o pedido {} foi recusado: {} não tem o conteúdo pedido", pedido.string(),
                             instalado.string()));
  return {};
}

Resultado<ResultadoPedidoRede> atenderPedidoRede(const fs::path& pedido, const fs::path& destino) {
  Descritor pastaPedido(abrirPasta(pedido));
  if (pastaPedido.fd < 0) return erroSistema("open", pedido.parent_path(), errno);
  const std::string nome = pedido.filename().string();
  int fd = ::openat(pastaPedido.fd, nome.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // With no request there is nothing to do. Remover is not built yet, so nothing is unlinked
  // either.
  if (fd < 0 && errno == ENOENT) return ResultadoPedidoRede{};
  // Looked at once, then gone, whatever it held: a refused request is not retried.
  struct Remover {
    int pasta;
    const std::string& nome;
    // An empty directory in its place goes too: left there, it would start
    // the step again and again.
    ~Remover() {
      if (::unlinkat(pasta, nome.c_str(), 0) != 0 && errno == EISDIR) ::unlinkat(pasta, nome.c_str(), AT_REMOVEDIR);
    }
  } remover{pastaPedido.fd, nome};
  if (fd < 0) {
    // O_NOFOLLOW makes a link fail with ELOOP, which gets its own message. Remover then unlinks
    // the link itself, not its target.
    if (errno == ELOOP) return falha(fmt::format("{} é um link simbólico", pedido.string()));
    return erroSistema("open", pedido, errno);
  }
  Descritor arquivo(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return erroSistema("stat", pedido, errno);
  if (!S_ISREG(st.st_mode)) return falha(fmt::format("{} não é um arquivo comum", pedido.string()));
  // The buffer is one byte larger than the limit. Reading stops when it is full or at end of file,
  // so lido above the limit means the file is too large: for example, 1025 bytes read are refused.
  std::string texto(kMaxBytesPedidoRede + 1, '\0');
  std::size_t lido = 0;
  while (lido < texto.size()) {
    ssize_t n = ::read(fd, texto.data() + lido, texto.size() - lido);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return erroSistema("read", pedido, errno);
    if (n == 0) break;
    lido += static_cast<std::size_t>(n);
  }
  if (lido > kMaxBytesPedidoRede)
    return falha(fmt::format("{} tem mais de {} bytes", pedido.string(), kMaxBytesPedidoRede));
  texto.resize(lido);

  // The same rules as the site's save, then the exact template: any other
  // line (an "up" command, a second interface) is refused.
  auto enderecos = lerEnderecos(texto);
  if (!enderecos) return falha(fmt::format("{}: {}", pedido.string(), enderecos.error()));
  // The empty cdn_central passes its rule with zero characters, so only the three addresses
  // decide.
  if (auto problema = conferirRede(enderecos->ip, enderecos->netmask, enderecos->gateway, ""))
    return falha(fmt::format("{}: {} inválido: {}", pedido.string(), problema->campo, problema->motivo));
  // Rebuilding from the parsed addresses catches whatever the prefix checks let through, such as
  // any change in the first, second or last line.
  if (textoInterfaceEth0(enderecos->ip, enderecos->netmask, enderecos->gateway) != texto)
    return falha(fmt::format("{}: o conteúdo não é exatamente o modelo do arquivo de eth0", pedido.string()));

  Descritor pastaDestino(abrirPasta(destino));
  if (pastaDestino.fd < 0) return erroSistema("open", destino.parent_path(), errno);
  struct stat atual{};
  // Looks at the destination without following it. A link or a non-regular file is refused; a
  // missing file is accepted and will be created.
  if (::fstatat(pastaDestino.fd, destino.filename().c_str(), &atual, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(atual.st_mode)) return falha(fmt::format("o destino {} é um link simbólico", destino.string()));
    if (!S_ISREG(atual.st_mode)) return falha(fmt::format("o destino {} não é um arquivo comum", destino.string()));
  } else if (errno != ENOENT) {
    return erroSistema("stat", destino, errno);
  }
  // The error is moved from Resultado<> into this function's result type.
  if (auto escrita = gravarNaPasta(pastaDestino.fd, destino, texto); !escrita) return std::unexpected(escrita.error());
  return ResultadoPedidoRede{true, fmt::format("address {} netmask {} gateway {}", enderecos->ip, enderecos->netmask,
                                               enderecos->gateway)};
}

}  // namespace estacao
