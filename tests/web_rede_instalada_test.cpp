// The site in the installed layout: the working directory, .env and the
// network request directory laid out by the package's own
// packaging/preparar-diretorios in a scratch root, the real `web` run as an
// unprivileged user (setpriv) and the root-owned step (instalar-rede) as
// root, so the file permissions decide as on a station. The layout script
// runs as root over directories older layouts let the service write: it must
// follow no link planted there. The test command runs as root, where
// permission checks never fail; without root this skips.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "common/configuracao.h"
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
  fs::path pedidos = trabalho / "pedido-rede";
  // The package's read-only files (templates, static), copied from the
  // source tree: a checkout may lie where the service user cannot read it
  // (root's home).
  fs::path dados = raiz.caminho() / "usr/share/estacao";

  // The machine before installation: whether ifupdown's directory exists,
  // and whether it holds a plain eth0 file already.
  enum class Antes { ArquivoEth0, SemArquivo, SemIfupdown };

  // Lays the root out as the package does, over the given machine and a
  // .env that names where the site writes the interface file (and, unless
  // `pedido` is false, that it writes only a request for the step).
  bool preparar(Antes antes = Antes::ArquivoEth0, bool pedido = true) {
    fs::permissions(raiz.caminho(), fs::perms(0755));
    if (antes != Antes::SemIfupdown) fs::create_directories(interfaces);
    fs::create_directories(trabalho);
    if (antes == Antes::ArquivoEth0 && !fs::exists(fs::symlink_status(interfaces / "eth0", erro)))
      escreverArquivo(interfaces / "eth0", kArquivoAntigo);
    if (!fs::exists(fs::symlink_status(trabalho / ".env", erro))) {
      std::string env = "ETH0_INTERFACE_FILE=" + (interfaces / "eth0").string() + "\n";
      if (pedido) env += "ETH0_PEDIDO=" + (pedidos / "eth0").string() + "\n";
      escreverArquivo(trabalho / ".env", env);
    }
    return rodarScript();
  }
  bool rodarScript() {
    if (!fs::exists(dados)) {
      fs::create_directories(dados);
      for (const char* d : {"templates", "static"})
        fs::copy(caminhoFonte(d), dados / d, fs::copy_options::recursive);
    }
    ProcessoTeste script(caminhoFonte("packaging/preparar-diretorios"), {raiz.caminho().string()}, raiz.caminho(),
                         {{"ESTACAO_USUARIO", kUsuario}, {"ESTACAO_GRUPO", kGrupo}, {"ESTACAO_DADOS", dados.string()}});
    auto fim = script.esperarFim();
    saidaScript = script.saidaErro();
    EXPECT_EQ(fim, 0) << saidaScript;
    return fim == 0;
  }
  // The layout of older packages: rede/ writable by the service's group, and
  // the name ifupdown reads a link to the file the site wrote there.
  void layoutAntigo(const std::string& conteudo) {
    fs::create_directories(interfaces);
    fs::create_directories(rede);
    ::chown(rede.c_str(), 0, ::getgrnam(kGrupo)->gr_gid);
    fs::permissions(rede, fs::perms(02775));
    fs::remove(interfaces / "eth0", erro);
    escreverArquivo(rede / "eth0", conteudo);
    ::chown((rede / "eth0").c_str(), ::getpwnam(kUsuario)->pw_uid, ::getgrnam(kGrupo)->gr_gid);
    fs::create_symlink(rede / "eth0", interfaces / "eth0");
  }
  fs::path rede = trabalho / "rede";
  std::string saidaScript;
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
    ambiente["ETH0_PEDIDO"] = "\x01";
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
  pid_t pid() const { return processo_->pid(); }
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

// The root-owned step as systemd's path unit runs it: whenever the site's
// request appears, instalar-rede runs as root (this test's own user).
class PassoRede {
 public:
  explicit PassoRede(const Instalacao& inst) : pedido_(inst.pedidos / "eth0"), destino_(inst.interfaces / "eth0") {
    vigia_ = std::thread([this] {
      while (!parar_) {
        std::error_code e;
        if (fs::exists(fs::symlink_status(pedido_, e))) {
          ProcessoTeste passo(caminhoPrograma("instalar-rede"), {pedido_.string(), destino_.string()},
                              pedido_.parent_path(), {});
          passo.esperarFim();
          std::lock_guard trava(mutex_);
          log_ += passo.saidaErro();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~PassoRede() {
    parar_ = true;
    vigia_.join();
  }
  std::string log() const {
    std::lock_guard trava(mutex_);
    return log_;
  }

 private:
  fs::path pedido_, destino_;
  std::atomic<bool> parar_{false};
  mutable std::mutex mutex_;
  std::string log_;
  std::thread vigia_;
};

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
      // The site's request only; the interface file stays root's.
      {inst.pedidos, {0, g->gr_gid, 0770}},
      {inst.interfaces / "eth0", {0, 0, 0644}},
  };
  for (const auto& c : casos) {
    auto d = dono(c.caminho);
    ASSERT_TRUE(d) << c.caminho;
    EXPECT_EQ(d->uid, c.esperado.uid) << c.caminho;
    EXPECT_EQ(d->gid, c.esperado.gid) << c.caminho;
    EXPECT_EQ(d->modo, c.esperado.modo) << std::oct << c.caminho << " modo " << d->modo;
  }
  EXPECT_FALSE(fs::is_symlink(inst.interfaces / "eth0"));
  EXPECT_EQ(lerArquivo(inst.interfaces / "eth0"), kArquivoAntigo);
  EXPECT_FALSE(fs::exists(inst.rede));
  EXPECT_EQ(fs::read_symlink(inst.trabalho / "templates"), inst.dados / "templates");

  // Running it again (an upgrade) changes nothing, and keeps what the step installed.
  escreverArquivo(inst.interfaces / "eth0", kArquivoNovo);
  ASSERT_TRUE(inst.preparar());
  EXPECT_EQ(lerArquivo(inst.interfaces / "eth0"), kArquivoNovo);
  EXPECT_EQ(dono(inst.trabalho / ".env")->modo, 0640u);
  EXPECT_EQ(inst.saidaScript, "");
}

TEST(RedeInstalada, AtualizacaoTrazOArquivoDeRedeDeVoltaParaRoot) {
  if (precisaDeRoot()) GTEST_SKIP() << "trocar de usuário exige root";
  // An older package's layout: the name ifupdown reads is a link into rede/.
  Instalacao antiga;
  antiga.layoutAntigo(kArquivoNovo);
  ASSERT_TRUE(antiga.preparar());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(antiga.interfaces / "eth0")));
  EXPECT_EQ(lerArquivo(antiga.interfaces / "eth0"), kArquivoNovo);
  auto d = dono(antiga.interfaces / "eth0");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->uid, 0u);
  EXPECT_EQ(d->gid, 0u);
  EXPECT_EQ(d->modo, 0644u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(antiga.rede)));
  // Only the file: no temporary left where ifupdown reads every name.
  EXPECT_EQ(std::distance(fs::directory_iterator(antiga.interfaces), fs::directory_iterator()), 1);

  // Machines without an eth0 file, or without ifupdown, get none.
  Instalacao semArquivo;
  ASSERT_TRUE(semArquivo.preparar(Instalacao::Antes::SemArquivo));
  EXPECT_FALSE(fs::exists(fs::symlink_status(semArquivo.interfaces / "eth0")));
  Instalacao semIfupdown;
  ASSERT_TRUE(semIfupdown.preparar(Instalacao::Antes::SemIfupdown));
  EXPECT_FALSE(fs::exists(semIfupdown.interfaces));
  EXPECT_TRUE(fs::is_directory(semIfupdown.pedidos));
}

TEST(RedeInstalada, ScriptDeInstalacaoNaoSegueLinksPlantados) {
  if (precisaDeRoot()) GTEST_SKIP() << "trocar de usuário exige root";
  const uid_t uid = ::getpwnam(kUsuario)->pw_uid;
  const gid_t gid = ::getgrnam(kGrupo)->gr_gid;
  // What a compromised service could leave in the places older layouts let
  // it write (rede/, and the working directory itself before that), aimed at
  // a root-only file and a root-owned directory.
  struct Caso {
    const char* nome;
    void (*plantar)(Instalacao&, const fs::path& segredo, const fs::path& protegida);
    const char* conteudoEth0;  // what ifupdown then reads
  } casos[] = {
      {"rede/eth0 aponta para o segredo",
       [](Instalacao& i, const fs::path& s, const fs::path&) {
         fs::remove(i.rede / "eth0");
         fs::create_symlink(s, i.rede / "eth0");
       },
       ""},
      {"rede/eth0 é outro nome do segredo (link físico)",
       [](Instalacao& i, const fs::path& s, const fs::path&) {
         fs::remove(i.rede / "eth0");
         fs::create_hard_link(s, i.rede / "eth0");
       },
       ""},
      // The first installation over a plain eth0 file copied it through eth0.novo.
      {"rede/eth0.novo aponta para um arquivo de root, eth0 ainda comum",
       [](Instalacao& i, const fs::path& s, const fs::path&) {
         fs::remove(i.interfaces / "eth0");
         escreverArquivo(i.interfaces / "eth0", kArquivoNovo);
         fs::create_symlink(s, i.rede / "eth0.novo");
       },
       "novo"},
      {".env aponta para o segredo",
       [](Instalacao& i, const fs::path& s, const fs::path&) {
         fs::remove(i.trabalho / ".env");
         fs::create_symlink(s, i.trabalho / ".env");
       },
       "novo"},
      {"rede aponta para uma pasta de root",
       [](Instalacao& i, const fs::path&, const fs::path& p) {
         fs::remove_all(i.rede);
         fs::create_symlink(p, i.rede);
       },
       ""},
      {"amostras aponta para uma pasta de root",
       [](Instalacao& i, const fs::path&, const fs::path& p) {
         fs::remove_all(i.trabalho / "amostras");
         fs::create_symlink(p, i.trabalho / "amostras");
       },
       "novo"},
      {"spool aponta para uma pasta de root",
       [](Instalacao& i, const fs::path&, const fs::path& p) {
         fs::remove_all(i.trabalho / "spool");
         fs::create_symlink(p, i.trabalho / "spool");
       },
       "novo"},
      {"pedido-rede aponta para uma pasta de root",
       [](Instalacao& i, const fs::path&, const fs::path& p) {
         fs::remove_all(i.pedidos);
         fs::create_symlink(p, i.pedidos);
       },
       "novo"},
      {"templates é uma pasta do serviço",
       [](Instalacao& i, const fs::path&, const fs::path&) {
         fs::remove(i.trabalho / "templates");
         fs::create_directory(i.trabalho / "templates");
       },
       "novo"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Instalacao inst;
    ASSERT_TRUE(inst.preparar());
    inst.layoutAntigo(kArquivoNovo);
    // The older layout gave the working directory to the service.
    ::chown(inst.trabalho.c_str(), uid, gid);
    const fs::path segredo = inst.raiz.caminho() / "segredo";
    escreverArquivo(segredo, "senha-de-root\n");
    fs::permissions(segredo, fs::perms(0600));
    const fs::path protegida = inst.raiz.caminho() / "protegida";
    fs::create_directory(protegida);
    fs::permissions(protegida, fs::perms(0755));
    c.plantar(inst, segredo, protegida);

    ASSERT_TRUE(inst.rodarScript());
    // Nothing reached through the links changed.
    EXPECT_EQ(lerArquivo(segredo), "senha-de-root\n");
    auto s = dono(segredo);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->uid, 0u);
    EXPECT_EQ(s->gid, 0u);
    EXPECT_EQ(s->modo, 0600u);
    auto p = dono(protegida);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->uid, 0u);
    EXPECT_EQ(p->gid, 0u);
    EXPECT_EQ(p->modo, 0755u);
    EXPECT_TRUE(fs::is_empty(protegida));
    // The layout is the package's again, links only where it makes them.
    EXPECT_EQ(dono(inst.trabalho)->uid, 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(inst.rede)));
    for (const char* nome : {"amostras", "spool", "pedido-rede"})
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(inst.trabalho / nome))) << nome;
    EXPECT_TRUE(fs::is_symlink(inst.trabalho / "templates"));
    EXPECT_FALSE(fs::is_symlink(inst.trabalho / ".env"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(inst.interfaces / "eth0")));
    EXPECT_EQ(lerArquivo(inst.interfaces / "eth0"), std::string(c.conteudoEth0) == "novo" ? kArquivoNovo : "");
  }
}

TEST(RedeInstalada, ChaveDaCentralSoParaOUploader) {
  if (precisaDeRoot()) GTEST_SKIP() << "trocar de usuário exige root";
  // An older station's single .env, with the key among the site's settings.
  const std::string antigo =
      "# estação\nDB_USER=estacao\nDB_PASS='s3nh@ #1'\n  export API_KEY=\"chave secreta\"\nAPI_URL=http://central\n"
      "API_PORT=8080\nADMIN_PASSWORD=abc12345\n";
  Instalacao inst;
  fs::create_directories(inst.trabalho);
  escreverArquivo(inst.trabalho / ".env", antigo);
  ASSERT_TRUE(inst.preparar());
  const fs::path chave = inst.trabalho / "uploader.env";

  // Every value the programs read stays what it was: the key now in the
  // uploader's file, the rest in .env.
  auto env = interpretarArquivoEnv(lerArquivo(inst.trabalho / ".env"));
  auto antes = interpretarArquivoEnv(antigo);
  auto doUploader = interpretarArquivoEnv(lerArquivo(chave));
  ASSERT_TRUE(env && antes && doUploader);
  EXPECT_EQ(env->count("API_KEY"), 0u);
  EXPECT_EQ(doUploader->at("API_KEY"), "chave secreta");
  auto juntos = *env;
  juntos["API_KEY"] = doUploader->at("API_KEY");
  EXPECT_EQ(juntos, *antes);
  // systemd reads the key file: no "export", which it does not know.
  EXPECT_NE(lerArquivo(chave).find("\nAPI_KEY=\"chave secreta\"\n"), std::string::npos) << lerArquivo(chave);
  auto d = dono(chave);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->uid, 0u);
  EXPECT_EQ(d->gid, 0u);
  EXPECT_EQ(d->modo, 0600u);
  EXPECT_EQ(dono(inst.trabalho / ".env")->modo, 0640u);

  // Running it again changes nothing.
  const std::string envDepois = lerArquivo(inst.trabalho / ".env"), chaveDepois = lerArquivo(chave);
  ASSERT_TRUE(inst.rodarScript());
  EXPECT_EQ(lerArquivo(inst.trabalho / ".env"), envDepois);
  EXPECT_EQ(lerArquivo(chave), chaveDepois);

  // The service's user (the site) reads .env, and not the key.
  auto ler = [&](const fs::path& arquivo) {
    ProcessoTeste cat("/usr/bin/setpriv",
                      {std::string("--reuid=") + kUsuario, std::string("--regid=") + kGrupo, "--clear-groups",
                       "--inh-caps=-all", "/bin/cat", arquivo.string()},
                      inst.trabalho, {});
    auto fim = cat.esperarFim();
    return std::make_pair(fim, cat.saidaPadrao());
  };
  EXPECT_EQ(ler(inst.trabalho / ".env"), std::make_pair(std::optional<int>(0), envDepois));
  auto [fim, saida] = ler(chave);
  EXPECT_NE(fim, std::optional<int>(0));
  EXPECT_EQ(saida.find("chave"), std::string::npos);

  // A fresh installation: an empty key, ready to be filled in.
  Instalacao nova;
  ASSERT_TRUE(nova.preparar());
  auto vazia = interpretarArquivoEnv(lerArquivo(nova.trabalho / "uploader.env"));
  ASSERT_TRUE(vazia);
  EXPECT_EQ(vazia->at("API_KEY"), "");
}

TEST(RedeInstalada, SalvarComoUsuarioDoServico) {
  if (precisaDeRoot()) GTEST_SKIP() << "trocar de usuário exige root";
  // Each case changes the packaged layout before the site saves.
  struct Caso {
    const char* nome;
    bool pedido;  // the package's setting: the site writes a request for the step
    void (*alterar)(Instalacao&);
    bool grava;
    const char* logPasso;  // what the step logs
  } casos[] = {
      {"pedido atendido pelo passo de root", true, [](Instalacao&) {}, true, "instalado: address 10.20.30.40"},
      // The program's own default: writing the file itself, which the
      // service's user may not.
      {"escrita direta sem permissão", false, [](Instalacao&) {}, false, ""},
      {"passo recusa um link no lugar do arquivo", true,
       [](Instalacao& i) {
         escreverArquivo(i.raiz.caminho() / "outro", kArquivoAntigo);
         fs::remove(i.interfaces / "eth0");
         fs::create_symlink(i.raiz.caminho() / "outro", i.interfaces / "eth0");
       },
       false, "é um link simbólico"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Instalacao inst;
    ASSERT_TRUE(inst.preparar(Instalacao::Antes::ArquivoEth0, c.pedido));
    c.alterar(inst);
    // The file ifupdown would read, whichever the layout.
    const fs::path lido = fs::canonical(inst.interfaces / "eth0");
    BancoTeste banco;
    PassoRede passo(inst);
    WebSemPrivilegios web(banco, inst.trabalho);
    ASSERT_TRUE(web.pronto()) << web.log();

    auto r = web.post("/api/rede", kCorpo);
    // The row is saved in either case; the reply says whether the file was.
    EXPECT_EQ(banco.valor("SELECT ip FROM networks ORDER BY id LIMIT 1"), "10.20.30.40");
    if (c.grava) {
      EXPECT_TRUE(respondeuJSON(r, R"({"status":"atualizado"})"));
      EXPECT_EQ(lerArquivo(inst.interfaces / "eth0"), kArquivoNovo);
      // Installed by root, whole, world-readable; the request is gone.
      EXPECT_FALSE(fs::is_symlink(inst.interfaces / "eth0"));
      auto d = dono(inst.interfaces / "eth0");
      ASSERT_TRUE(d);
      EXPECT_EQ(d->uid, 0u);
      EXPECT_EQ(d->modo, 0644u);
      EXPECT_TRUE(fs::is_empty(inst.pedidos));
      EXPECT_EQ(std::distance(fs::directory_iterator(inst.interfaces), fs::directory_iterator()), 1);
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
    EXPECT_TRUE(esperarAte([&] { return passo.log().find(c.logPasso) != std::string::npos; })) << passo.log();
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
