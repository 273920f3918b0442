// The root-owned half of the network save (instalar-rede): it installs only
// the site's template with addresses the site's own rules accept, never
// follows a link in place of the request or of the interface file, and
// always removes the request it looked at.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/apoio/processo.h"
#include "web/rede/interface_eth0.h"
#include "web/rede/pedido_rede.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {

const std::string kValido = textoInterfaceEth0("10.20.30.40", "255.255.255.0", "10.20.30.1");
const std::string kAntigo = "allow-hotplug eth0\niface eth0 inet dhcp\n";

struct Pastas {
  DiretorioTemporario raiz;
  fs::path pedidos = raiz.caminho() / "pedido-rede";
  fs::path interfaces = raiz.caminho() / "interfaces.d";
  fs::path pedido = pedidos / "eth0";
  fs::path destino = interfaces / "eth0";
  fs::path segredo = raiz.caminho() / "segredo";
  Pastas() {
    fs::create_directories(pedidos);
    fs::create_directories(interfaces);
    escreverArquivo(destino, kAntigo);
    escreverArquivo(segredo, "senha=123\n");
    fs::permissions(segredo, fs::perms(0600));
  }
};

unsigned modo(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

}  // namespace

TEST(PedidoRede, InstalaSoOModeloComEnderecosValidos) {
  Pastas p;
  escreverArquivo(p.pedido, kValido);
  auto r = atenderPedidoRede(p.pedido, p.destino);
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_TRUE(r->instalado);
  EXPECT_EQ(r->descricao, "address 10.20.30.40 netmask 255.255.255.0 gateway 10.20.30.1");
  EXPECT_EQ(lerArquivo(p.destino), kValido);
  EXPECT_EQ(modo(p.destino), 0644u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.pedido)));
  // Nothing left behind in either directory (the temporary file was renamed).
  EXPECT_TRUE(fs::is_empty(p.pedidos));
  EXPECT_EQ(std::distance(fs::directory_iterator(p.interfaces), fs::directory_iterator()), 1);

  // No request: nothing to do, and no error.
  auto nada = atenderPedidoRede(p.pedido, p.destino);
  ASSERT_TRUE(nada);
  EXPECT_FALSE(nada->instalado);
}

TEST(PedidoRede, RecusaOQueOSiteRecusariaELinhasAMais) {
  auto modelo = [](const char* ip, const char* mascara, const char* gateway) {
    return textoInterfaceEth0(ip, mascara, gateway);
  };
  struct Caso {
    const char* nome;
    std::string pedido;
  } casos[] = {
      {"linha up ao fim", kValido + "    up /bin/sh -c 'id > /tmp/x'\n"},
      {"linha up no lugar do dns",
       "allow-hotplug eth0\niface eth0 inet static\n    address 10.20.30.40\n    netmask 255.255.255.0\n"
       "    gateway 10.20.30.1\n    up /bin/sh\n"},
      {"pre-up no lugar de allow-hotplug", "pre-up /bin/sh\n" + kValido.substr(kValido.find('\n') + 1)},
      {"outra interface", "allow-hotplug eth1\niface eth1 inet static\n    address 10.20.30.40\n    netmask "
                          "255.255.255.0\n    gateway 10.20.30.1\n    dns-nameserver 1.1.1.1 8.8.8.8\n"},
      {"sem a quebra de linha final", kValido.substr(0, kValido.size() - 1)},
      {"CRLF", "allow-hotplug eth0\r\n" + kValido.substr(kValido.find('\n') + 1)},
      {"vazio", ""},
      {"grande demais", kValido + std::string(kMaxBytesPedidoRede, '#')},
      // Each rule of the site's own check.
      {"ip com zero à esquerda", modelo("010.20.30.40", "255.255.255.0", "10.20.30.1")},
      {"ip com texto depois", modelo("10.20.30.40 up", "255.255.255.0", "10.20.30.1")},
      {"ip de loopback", modelo("127.0.0.2", "255.0.0.0", "127.0.0.1")},
      {"ip multicast", modelo("224.0.0.5", "255.255.255.0", "224.0.0.1")},
      {"ip é o endereço da rede", modelo("10.20.30.0", "255.255.255.0", "10.20.30.1")},
      {"ip é a difusão", modelo("10.20.30.255", "255.255.255.0", "10.20.30.1")},
      {"máscara não contígua", modelo("10.20.30.40", "255.0.255.0", "10.20.30.1")},
      {"máscara 0.0.0.0", modelo("10.20.30.40", "0.0.0.0", "10.20.30.1")},
      {"gateway fora da rede", modelo("10.20.30.40", "255.255.255.0", "10.20.31.1")},
      {"gateway igual ao ip", modelo("10.20.30.40", "255.255.255.0", "10.20.30.40")},
      {"gateway vazio", modelo("10.20.30.40", "255.255.255.0", "")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Pastas p;
    escreverArquivo(p.pedido, c.pedido);
    auto r = atenderPedidoRede(p.pedido, p.destino);
    EXPECT_FALSE(r);
    EXPECT_EQ(lerArquivo(p.destino), kAntigo);
    // Looked at once and gone: a refused request is not tried again.
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.pedido)));
  }
}

TEST(PedidoRede, NaoSegueLinksNemAceitaOQueNaoEhArquivo) {
  struct Caso {
    const char* nome;
    void (*preparar)(Pastas&);
    bool pedidoSome;
  } casos[] = {
      // The step would read a root-only file and install it world-readable.
      {"pedido é link para um segredo", [](Pastas& p) { fs::create_symlink(p.segredo, p.pedido); }, true},
      {"pedido é link para um pedido válido",
       [](Pastas& p) {
         escreverArquivo(p.raiz.caminho() / "valido", kValido);
         fs::create_symlink(p.raiz.caminho() / "valido", p.pedido);
       },
       true},
      {"pedido é um FIFO", [](Pastas& p) { ASSERT_EQ(::mkfifo(p.pedido.c_str(), 0644), 0); }, true},
      {"pedido é uma pasta vazia", [](Pastas& p) { fs::create_directory(p.pedido); }, true},
      {"pedido é uma pasta com algo dentro",
       [](Pastas& p) {
         fs::create_directory(p.pedido);
         escreverArquivo(p.pedido / "x", kValido);
       },
       false},
      // The step would replace whatever the link points to.
      {"destino é link para um segredo",
       [](Pastas& p) {
         escreverArquivo(p.pedido, kValido);
         fs::remove(p.destino);
         fs::create_symlink(p.segredo, p.destino);
       },
       true},
      {"destino é uma pasta",
       [](Pastas& p) {
         escreverArquivo(p.pedido, kValido);
         fs::remove(p.destino);
         fs::create_directory(p.destino);
       },
       true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Pastas p;
    c.preparar(p);
    auto r = atenderPedidoRede(p.pedido, p.destino);
    EXPECT_FALSE(r);
    EXPECT_EQ(lerArquivo(p.segredo), "senha=123\n");
    EXPECT_EQ(modo(p.segredo), 0600u);
    if (fs::is_regular_file(fs::symlink_status(p.destino))) {
      EXPECT_EQ(lerArquivo(p.destino), kAntigo);
    }
    EXPECT_EQ(fs::exists(fs::symlink_status(p.pedido)), !c.pedidoSome);
    if (fs::is_symlink(fs::symlink_status(p.destino))) {
      EXPECT_EQ(fs::read_symlink(p.destino), p.segredo);
    }
  }
}

TEST(PedidoRede, ProgramaRegistraARecusaESaiComErro) {
  Pastas p;
  escreverArquivo(p.pedido, kValido + "    up reboot\n");
  ProcessoTeste recusa(caminhoPrograma("instalar-rede"), {p.pedido.string(), p.destino.string()}, p.raiz.caminho(), {});
  EXPECT_EQ(recusa.esperarFim(), 1);
  EXPECT_NE(recusa.saidaErro().find("[REDE] Pedido de configuração de rede recusado: " + p.pedido.string() +
                                    ": 7 linhas em vez de 6\n"),
            std::string::npos)
      << recusa.saidaErro();
  EXPECT_EQ(lerArquivo(p.destino), kAntigo);

  escreverArquivo(p.pedido, kValido);
  ProcessoTeste aceito(caminhoPrograma("instalar-rede"), {p.pedido.string(), p.destino.string()}, p.raiz.caminho(), {});
  EXPECT_EQ(aceito.esperarFim(), 0);
  EXPECT_NE(aceito.saidaErro().find("[REDE] " + p.destino.string() +
                                    " instalado: address 10.20.30.40 netmask 255.255.255.0 gateway 10.20.30.1\n"),
            std::string::npos)
      << aceito.saidaErro();
  EXPECT_EQ(lerArquivo(p.destino), kValido);
}

TEST(PedidoRede, SiteSoDaSucessoQuandoOPassoInstalouOPedido) {
  using namespace std::chrono_literals;
  // The step answers (or not) from another thread, as systemd's path unit would.
  struct Caso {
    const char* nome;
    bool passoRoda;
    void (*alterar)(Pastas&);
    const char* erro;  // "" when the save succeeds
  } casos[] = {
      {"passo instala", true, [](Pastas&) {}, ""},
      {"passo não roda", false, [](Pastas&) {}, "não foi atendido em"},
      {"passo recusa o destino", true,
       [](Pastas& p) {
         fs::remove(p.destino);
         fs::create_symlink(p.segredo, p.destino);
       },
       "foi recusado"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Pastas p;
    c.alterar(p);
    std::atomic<bool> fim{false};
    std::thread passo([&] {
      while (c.passoRoda && !fim) {
        if (fs::exists(fs::symlink_status(p.pedido))) (void)atenderPedidoRede(p.pedido, p.destino);
        std::this_thread::sleep_for(5ms);
      }
    });
    auto r = pedirInterfaceEth0(p.pedido, p.destino, kValido, c.passoRoda ? 20s : 300ms);
    fim = true;
    passo.join();
    if (*c.erro == '\0') {
      EXPECT_TRUE(r) << r.error().texto;
      EXPECT_EQ(lerArquivo(p.destino), kValido);
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().texto.find(c.erro), std::string::npos) << r.error().texto;
      EXPECT_EQ(lerArquivo(p.segredo), "senha=123\n");
    }
    // Taken, or withdrawn when not taken in time: never left to apply later.
    EXPECT_FALSE(fs::exists(fs::symlink_status(p.pedido)));
  }
}
