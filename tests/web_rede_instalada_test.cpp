// The site in the installed layout: the working directory, .env and the eth0
// interface file laid out by the package's own packaging/preparar-diretorios
// in a scratch root, and the real `web` run as an unprivileged user
// (setpriv), so the file permissions decide as on a station. The test command
// runs as root, where permission checks never fail; without root this skips.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/apoio/porta.h"
#include "tests/web_api_apoio.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {

// Stand-ins for the service user and group, present on every Debian system.
constexpr const char* kUsuario = "nobody";
constexpr const char* kGrupo = "nogroup";

const std::string kCorpo =
    R"({"id_equipamento":"7","ip_local":"10.20.30.40","netmask":"255.255.255.0","gateway":"10.20.30.1","cdn_central":"c"})";
const std::string kArquivoNovo =
    "allow-hotplug eth0\niface eth0 inet static\n    address 10.20.30.40\n    netmask 255.255.255.0\n"
    "    gateway 10.20.30.1\n    dns-nameserver 1.1.1.1 8.8.8.8\n";
const std::string kArquivoAntigo = "allow-hotplug eth0\niface eth0 inet dhcp\n";

struct Dono {
  uid_t uid;
  gid_t gid;
  unsigned modo;  // permission bits with setgid, sticky and setuid
};

std::optional<Dono> dono(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  return Dono{st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

// A station's directories under a scratch root.
struct Instalacao {
  DiretorioTemporario raiz;
  fs::path trabalho = raiz.caminho() / "var/lib/estacao";
  fs::path interfaces = raiz.caminho() / "etc/network/interfaces.d";
  fs::path rede = trabalho / "rede";

  // The machine before installation: whether ifupdown's directory exists,
  // and whether it holds a plain eth0 file already.
  enum class Antes { ArquivoEth0, SemArquivo, SemIfupdown };

  // Lays the root out as the package does, over the given machine and a
  // .env that names where the site writes the interface file.
  bool preparar(Antes antes = Antes::ArquivoEth0) {
    fs::permissions(raiz.caminho(), fs::perms(0755));
    if (antes != Antes::SemIfupdown) fs::create_directories(interfaces);
    fs::create_directories(trabalho);
    if (antes == Antes::ArquivoEth0 && !fs::exists(interfaces / "eth0", erro))
      escreverArquivo(interfaces / "eth0", kArquivoAntigo);
    if (!fs::exists(trabalho / ".env", erro))
      escreverArquivo(trabalho / ".env", "ETH0_INTERFACE_FILE=" + (interfaces / "eth0").string() + "\n");
    ProcessoTeste script(caminhoFonte("packaging/preparar-diretorios"), {raiz.caminho().string()}, raiz.caminho(),
                         {{"ESTACAO_USUARIO", kUsuario}, {"ESTACAO_GRUPO", kGrupo}, {"ESTACAO_DADOS", caminhoFonte("")}});
    auto fim = script.esperarFim();
    EXPECT_EQ(fim, 0) << script.saidaErro();
    return fim == 0;
  }
  std::error_code erro;
};

// The real `web` as the unprivileged user, in the laid-out working directory,
// with no capability and no supplementary group.
class WebSemPrivilegios {
 public:
  WebSemPrivilegios(BancoTeste& banco, const fs::path& trabalho) : porta_(portaLivre()) {
    auto ambiente = banco.ambiente();
    ambiente["API_PORT"] = std::to_string(porta_);
    ambiente["ADMIN_PASSWORD"] = kSenhaAdminTeste;
    // The paths come from .env and the working directory, as on a station.
    ambiente["ETH0_INTERFACE_FILE"] = "\x01";
    ambiente["AMOSTRAS_PATH"] = "\x01";
    processo_ = std::make_unique<ProcessoTeste>(
        "/usr/bin/setpriv",
        std::vector<std::string>{std::string("--reuid=") + kUsuario, std::string("--regid=") + kGrupo, "--clear-groups",
                                 "--inh-caps=-all", caminhoPrograma("web")},
        trabalho, ambiente);
    if (esperarAte([&] { return static_cast<bool>(cliente()->Get("/static/")); })) token_ = entrar();
  }

  bool pronto() const { return !token_.empty(); }
  std::string log() const { return processo_->saidaErro(); }
  httplib::Result post(const std::string& caminho, const std::string& corpo) const {
    return cliente()->Post(caminho.c_str(), WebTeste::comSessao(token_), corpo, kTipoJSON);
  }

 private:
  std::unique_ptr<httplib::Client> cliente() const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", porta_);
    c->set_connection_timeout(0, 200000);
    c->set_read_timeout(30, 0);
    c->set_follow_location(false);
    return c;
  }
  std::string entrar() const { return entrarComoAdmin(*cliente()); }

  int porta_;
  std::unique_ptr<ProcessoTeste> processo_;
  std::string token_;
};

bool precisaDeRoot() { return ::geteuid() != 0; }

}  // namespace

TEST(RedeInstalada, LayoutDoPacoteDeixaOServicoEscreverSoOQueDeve) {
  if (precisaDeRoot()) GTEST_SKIP() << "trocar de usuário exige root";
  const passwd* u = ::getpwnam(kUsuario);
  const group* g = ::getgrnam(kGrupo);
  ASSERT_TRUE(u && g);
  Instalacao inst;
  ASSERT_TRUE(inst.preparar());

  struct Caso {
    fs::path caminho;
    Dono esperado;
  } casos[] = {
      {inst.trabalho, {0, 0, 0755}},
      {inst.trabalho / ".env", {0, g->gr_gid, 0640}},
      {inst.trabalho / "amostras", {u->pw_uid, g->gr_gid, 0755}},
      {inst.trabalho / "spool", {u->pw_uid, g->gr_gid, 0750}},
      {inst.rede, {0, g->gr_gid, 02775}},
      // Made in the setgid directory: the group follows it.
      {inst.rede / "eth0", {0, g->gr_gid, 0644}},
  };
  for (const auto& c : casos) {
    auto d = dono(c.caminho);
    ASSERT_TRUE(d) << c.caminho;
    EXPECT_EQ(d->uid, c.esperado.uid) << c.caminho;
    EXPECT_EQ(d->gid, c.esperado.gid) << c.caminho;
    EXPECT_EQ(d->modo, c.esperado.modo) << std::oct << c.caminho << " modo " << d->modo;
  }
  // The name ifupdown reads is a link to the moved file, whose content stayed.
  EXPECT_TRUE(fs::is_symlink(inst.interfaces / "eth0"));
  EXPECT_EQ(fs::read_symlink(inst.interfaces / "eth0"), inst.rede / "eth0");
  EXPECT_EQ(lerArquivo(inst.interfaces / "eth0"), kArquivoAntigo);
  EXPECT_EQ(fs::read_symlink(inst.trabalho / "templates"), fs::path(caminhoFonte("templates")));

  // Running it again (an upgrade) changes nothing, and keeps what the site wrote.
  escreverArquivo(inst.rede / "eth0", kArquivoNovo);
  ASSERT_TRUE(inst.preparar());
  EXPECT_EQ(lerArquivo(inst.interfaces / "eth0"), kArquivoNovo);
  EXPECT_TRUE(fs::is_symlink(inst.interfaces / "eth0"));
  EXPECT_EQ(dono(inst.trabalho / ".env")->modo, 0640u);
}

TEST(RedeInstalada, LinkNuncaApontaParaONada) {
  if (precisaDeRoot()) GTEST_SKIP() << "trocar de usuário exige root";
  // ifupdown reads every name in interfaces.d: a machine without an eth0
  // file gets an empty one behind the link, and one without ifupdown no link.
  Instalacao semArquivo;
  ASSERT_TRUE(semArquivo.preparar(Instalacao::Antes::SemArquivo));
  EXPECT_TRUE(fs::is_symlink(semArquivo.interfaces / "eth0"));
  EXPECT_TRUE(fs::is_regular_file(semArquivo.interfaces / "eth0"));
  EXPECT_EQ(lerArquivo(semArquivo.interfaces / "eth0"), "");

  Instalacao semIfupdown;
  ASSERT_TRUE(semIfupdown.preparar(Instalacao::Antes::SemIfupdown));
  EXPECT_FALSE(fs::exists(semIfupdown.interfaces));
  EXPECT_TRUE(fs::is_directory(semIfupdown.rede));
  EXPECT_FALSE(fs::exists(semIfupdown.rede / "eth0"));
}

TEST(RedeInstalada, SalvarComoUsuarioDoServico) {
  if (precisaDeRoot()) GTEST_SKIP() << "trocar de usuário exige root";
  // Each case changes the packaged layout before the site saves.
  struct Caso {
    const char* nome;
    void (*alterar)(Instalacao&);
    bool grava;
  } casos[] = {
      {"layout do pacote", [](Instalacao&) {}, true},
      {"pasta rede sem escrita do grupo", [](Instalacao& i) { fs::permissions(i.rede, fs::perms(0755)); }, false},
      {"arquivo comum em interfaces.d (layout antigo)",
       [](Instalacao& i) {
         fs::remove(i.interfaces / "eth0");
         escreverArquivo(i.interfaces / "eth0", kArquivoAntigo);
       },
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Instalacao inst;
    ASSERT_TRUE(inst.preparar());
    c.alterar(inst);
    // The file ifupdown would read, whichever the layout.
    const fs::path lido = fs::canonical(inst.interfaces / "eth0");
    BancoTeste banco;
    WebSemPrivilegios web(banco, inst.trabalho);
    ASSERT_TRUE(web.pronto()) << web.log();

    auto r = web.post("/api/rede", kCorpo);
    // The row is saved in either case; the reply says whether the file was.
    EXPECT_EQ(banco.valor("SELECT ip FROM networks ORDER BY id LIMIT 1"), "10.20.30.40");
    if (c.grava) {
      EXPECT_TRUE(respondeuJSON(r, R"({"status":"atualizado"})"));
      EXPECT_EQ(lerArquivo(inst.interfaces / "eth0"), kArquivoNovo);
      // Replaced whole: the link stays, and the new file is world-readable.
      EXPECT_TRUE(fs::is_symlink(inst.interfaces / "eth0"));
      auto d = dono(inst.rede / "eth0");
      ASSERT_TRUE(d);
      EXPECT_EQ(d->modo, 0644u);
      std::vector<std::string> nomes;
      for (const auto& e : fs::directory_iterator(inst.rede)) nomes.push_back(e.path().filename().string());
      EXPECT_EQ(nomes, std::vector<std::string>{"eth0"});
      EXPECT_TRUE(esperarAte([&] { return web.log().find("[REDE] Arquivo eth0 atualizado com sucesso no Linux.\n") != std::string::npos; }))
          << web.log();
    } else {
      EXPECT_TRUE(respondeuErro(r, 500, "Erro ao gravar o arquivo de rede"));
      EXPECT_EQ(lerArquivo(lido), kArquivoAntigo);
      EXPECT_TRUE(esperarAte([&] {
        return web.log().find("[ERRO] Falha ao reescrever " + (inst.interfaces / "eth0").string() + ": ") != std::string::npos;
      })) << web.log();
      EXPECT_EQ(web.log().find("[REDE]"), std::string::npos);
    }
  }
}

TEST(RedeInstalada, LimparAmostrasComPastaDeTrabalhoSoDeLeitura) {
  if (precisaDeRoot()) GTEST_SKIP() << "trocar de usuário exige root";
  // The working directory is root's: the samples directory cannot be removed
  // and made again, only emptied, and it must stay usable by the samplers.
  Instalacao inst;
  ASSERT_TRUE(inst.preparar());
  const fs::path amostras = inst.trabalho / "amostras";
  fs::create_directories(amostras / "2026-12-17");
  escreverArquivo(amostras / "2026-12-17" / "amostra.json", "{}");
  escreverArquivo(amostras / "solta.json", "{}");
  for (const auto& p : fs::recursive_directory_iterator(amostras)) {
    ::chown(p.path().c_str(), ::getpwnam(kUsuario)->pw_uid, ::getgrnam(kGrupo)->gr_gid);
  }
  BancoTeste banco;
  WebSemPrivilegios web(banco, inst.trabalho);
  ASSERT_TRUE(web.pronto()) << web.log();
  EXPECT_TRUE(respondeuJSON(web.post("/api/sistema", R"({"acao":"limpar_amostras"})"), R"({"status":"sucesso"})"));
  EXPECT_TRUE(fs::is_directory(amostras));
  EXPECT_TRUE(fs::is_empty(amostras));
  auto d = dono(amostras);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->uid, ::getpwnam(kUsuario)->pw_uid);
}
