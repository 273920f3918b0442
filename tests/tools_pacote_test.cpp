// The station's installation files: the example settings parse and name every
// setting, each program has a unit that runs it as the service user in the
// one working directory inside a sandbox that lets it write only its own
// directories, alternatives exclude each other, the maintainer scripts enable
// one of each pair, nothing runs sudo, and the polkit rule grants the two
// power actions and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "common/configuracao.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace {

// Keys of a systemd unit, every value of repeated keys kept in order.
std::multimap<std::string, std::string> lerUnidade(const std::string& texto) {
  std::multimap<std::string, std::string> r;
  std::istringstream in(texto);
  for (std::string linha; std::getline(in, linha);) {
    if (linha.empty() || linha[0] == '#' || linha[0] == '[') continue;
    auto igual = linha.find('=');
    if (igual == std::string::npos) continue;
    r.emplace(linha.substr(0, igual), linha.substr(igual + 1));
  }
  return r;
}

std::string valor(const std::multimap<std::string, std::string>& u, const std::string& chave) {
  auto it = u.find(chave);
  return it == u.end() ? "" : it->second;
}

TEST(PacoteEstacao, ExemploDeEnvInterpretaENomeiaCadaVariavel) {
  auto env = interpretarArquivoEnv(lerArquivo(caminhoFonte("packaging/env.exemplo")));
  ASSERT_TRUE(env) << "env.exemplo não é um .env válido";
  for (const char* nome : {"DB_USER", "DB_PASS", "DB_HOST", "DB_PORT", "DB_NAME", "API_URL", "API_PORT",
                           "ADMIN_PASSWORD"}) {
    EXPECT_TRUE(env->count(nome)) << nome;
  }
  // The central server's key is the uploader's alone (uploader.env), never
  // in the file every service reads.
  EXPECT_FALSE(env->count("API_KEY"));
  EXPECT_EQ(valor(lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao-uploader.service"))), "EnvironmentFile"),
            "-/var/lib/estacao/uploader.env");
  for (const char* programa : {"collector", "collector-basic", "sampler", "amostra", "web"}) {
    EXPECT_EQ(lerArquivo(caminhoFonte(std::string("packaging/systemd/estacao-") + programa + ".service")).find("uploader.env"),
              std::string::npos) << programa;
  }
  // No password ships in the package: postinst writes fresh ones on installation.
  EXPECT_EQ(env->at("ADMIN_PASSWORD"), "");
  // The lines postinst rewrites exist exactly once each, at the start of a line.
  std::string texto = lerArquivo(caminhoFonte("packaging/env.exemplo"));
  for (const char* chave : {"\nADMIN_PASSWORD=", "\nDB_PASS="}) {
    auto primeira = texto.find(chave);
    EXPECT_NE(primeira, std::string::npos) << chave;
    EXPECT_EQ(texto.find(chave, primeira + 1), std::string::npos) << chave;
  }
}

std::vector<std::string> valores(const std::multimap<std::string, std::string>& u, const std::string& chave) {
  std::vector<std::string> r;
  for (auto [it, fim] = u.equal_range(chave); it != fim; ++it) r.push_back(it->second);
  return r;
}

TEST(PacoteEstacao, UmaUnidadePorProgramaEAlternativasExclusivas) {
  const std::map<std::string, std::string> conflitos = {
      {"collector", "collector-basic"}, {"collector-basic", "collector"}, {"sampler", "amostra"},
      {"amostra", "sampler"},           {"uploader", ""},                 {"web", ""},
  };
  for (const auto& [programa, outro] : conflitos) {
    std::string texto = lerArquivo(caminhoFonte("packaging/systemd/estacao-" + programa + ".service"));
    ASSERT_FALSE(texto.empty()) << programa;
    auto u = lerUnidade(texto);
    EXPECT_EQ(valor(u, "ExecStart"), "/usr/lib/estacao/" + programa) << programa;
    EXPECT_EQ(valor(u, "User"), "estacao") << programa;
    EXPECT_EQ(valor(u, "WorkingDirectory"), "/var/lib/estacao") << programa;
    EXPECT_EQ(valor(u, "Restart"), "on-failure") << programa;
    EXPECT_EQ(valor(u, "WantedBy"), "estacao.target") << programa;
    EXPECT_EQ(valor(u, "PartOf"), "estacao.target") << programa;
    EXPECT_EQ(valor(u, "Conflicts"), outro.empty() ? "" : "estacao-" + outro + ".service") << programa;
  }
  // The target starts what is enabled into it, so that enabling an
  // alternative is enough: naming the default pair here would start both
  // members of a pair at boot.
  auto alvo = lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao.target")));
  EXPECT_EQ(valor(alvo, "Wants"), "");
  EXPECT_EQ(valor(alvo, "Requires"), "");
  EXPECT_EQ(valor(alvo, "WantedBy"), "multi-user.target");
}

// Every word of the Environment= lines of a unit, as NAME -> value.
std::map<std::string, std::string> ambienteDaUnidade(const std::multimap<std::string, std::string>& u) {
  std::map<std::string, std::string> r;
  for (auto linha : valores(u, "Environment")) {
    if (linha.size() >= 2 && linha.front() == '"' && linha.back() == '"') linha = linha.substr(1, linha.size() - 2);
    auto igual = linha.find('=');
    if (igual != std::string::npos) r[linha.substr(0, igual)] = linha.substr(igual + 1);
  }
  return r;
}

TEST(PacoteEstacao, CadaUnidadeEscreveSoOQueDeveEmUmaCaixaDeAreia) {
  struct Caso {
    std::string programa;
    std::set<std::string> escreve;
  } casos[] = {
      {"collector", {"/var/lib/estacao/spool"}},
      {"collector-basic", {"/var/lib/estacao/spool"}},
      {"sampler", {"/var/lib/estacao/amostras"}},
      {"amostra", {"/var/lib/estacao/amostras"}},
      {"uploader", {"/var/lib/estacao/amostras", "/var/lib/estacao/spool"}},  // spool: its delivery journal
      {"web", {"/var/lib/estacao/amostras", "/var/lib/estacao/pedido-rede"}},
      // The root-owned step: the interface file's directory and the request only.
      {"rede", {"-/etc/network/interfaces.d", "/var/lib/estacao/pedido-rede"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.programa);
    auto u = lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao-" + c.programa + ".service")));
    EXPECT_EQ(valor(u, "ProtectSystem"), "strict");
    EXPECT_EQ(valor(u, "ProtectHome"), "yes");
    EXPECT_EQ(valor(u, "PrivateTmp"), "yes");
    std::set<std::string> escreve;
    for (const auto& linha : valores(u, "ReadWritePaths")) {
      std::istringstream in(linha);
      for (std::string p; in >> p;) escreve.insert(p);
    }
    EXPECT_EQ(escreve, c.escreve);
    // Nothing gains a privilege: no sudo anywhere, no capability, only the
    // system calls of an ordinary service.
    EXPECT_EQ(valor(u, "NoNewPrivileges"), "yes");
    EXPECT_EQ(valor(u, "CapabilityBoundingSet"), "");
    EXPECT_TRUE(u.count("CapabilityBoundingSet"));
    EXPECT_EQ(valores(u, "SystemCallFilter"), (std::vector<std::string>{"@system-service", "~@privileged @resources"}));
    EXPECT_EQ(valor(u, "RestrictAddressFamilies"), c.programa == "rede" ? "none" : "AF_UNIX AF_INET AF_INET6");
    EXPECT_EQ(valor(u, "ExecStart").find("sudo"), std::string::npos);
  }
  EXPECT_EQ(valor(lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao-web.service"))), "MemoryMax"), "64M");
}

TEST(PacoteEstacao, EnergiaPeloLogindERedePorPedido) {
  // The programs' own defaults are "sudo ..."; the package's units ask logind.
  auto web = ambienteDaUnidade(lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao-web.service"))));
  auto coletor =
      ambienteDaUnidade(lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao-collector.service"))));
  EXPECT_EQ(web["COMANDO_REINICIAR"], "systemctl reboot");
  EXPECT_EQ(web["COMANDO_DESLIGAR"], "systemctl poweroff");
  EXPECT_EQ(coletor["COMANDO_DESLIGAR"], "systemctl poweroff");
  // The site writes only the request the path unit watches, which starts the step.
  auto caminho = lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao-rede.path")));
  EXPECT_EQ(web["ETH0_PEDIDO"], "/var/lib/estacao/pedido-rede/eth0");
  EXPECT_EQ(valor(caminho, "PathExists"), web["ETH0_PEDIDO"]);
  EXPECT_EQ(valor(caminho, "Unit"), "estacao-rede.service");
  auto passo = lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao-rede.service")));
  EXPECT_EQ(valor(passo, "ExecStart"), "/usr/lib/estacao/instalar-rede");
  EXPECT_EQ(valor(passo, "Type"), "oneshot");
  EXPECT_EQ(valor(passo, "PrivateNetwork"), "yes");

  // The polkit rule grants exactly reboot and power-off, to the station's user only.
  std::string regra = lerArquivo(caminhoFonte("packaging/polkit-estacao.rules"));
  std::set<std::string> acoes;
  for (auto pos = regra.find("\"org.freedesktop."); pos != std::string::npos;
       pos = regra.find("\"org.freedesktop.", pos + 1))
    acoes.insert(regra.substr(pos + 1, regra.find('"', pos + 1) - pos - 1));
  EXPECT_EQ(acoes, (std::set<std::string>{"org.freedesktop.login1.reboot",
                                          "org.freedesktop.login1.reboot-multiple-sessions",
                                          "org.freedesktop.login1.power-off",
                                          "org.freedesktop.login1.power-off-multiple-sessions"}));
  EXPECT_NE(regra.find("subject.user == \"estacao\" &&"), std::string::npos);
  EXPECT_EQ(regra.find("polkit.Result.YES"), regra.rfind("polkit.Result.YES"));
  // No sudoers drop-in ships any more, and the scripts remove the old one.
  EXPECT_FALSE(std::filesystem::exists(caminhoFonte("packaging/sudoers-estacao")));
  for (const char* script : {"preinst", "postinst", "postrm"}) {
    EXPECT_NE(lerArquivo(caminhoFonte(std::string("packaging/debian/") + script))
                  .find("dpkg-maintscript-helper rm_conffile /etc/sudoers.d/estacao 1.0.0 estacao -- \"$@\"\n"),
              std::string::npos)
        << script;
  }
}

TEST(PacoteEstacao, ScriptsDoPacoteHabilitamUmDeCadaParESoRecarregamOSystemd) {
  std::string postinst = lerArquivo(caminhoFonte("packaging/debian/postinst"));
  EXPECT_NE(postinst.find("padrao=\"estacao.target estacao-collector.service estacao-sampler.service "
                          "estacao-uploader.service estacao-web.service\""),
            std::string::npos);
  EXPECT_NE(postinst.find("alternativas=\"estacao-collector-basic.service estacao-amostra.service\""),
            std::string::npos);
  EXPECT_NE(postinst.find("/usr/lib/estacao/preparar-diretorios\n"), std::string::npos);
  // systemctl itself only for daemon-reload; everything else through
  // deb-systemd-helper and deb-systemd-invoke, which respect the operator's choices.
  for (const char* script : {"preinst", "postinst", "prerm", "postrm"}) {
    std::istringstream in(lerArquivo(caminhoFonte(std::string("packaging/debian/") + script)));
    int linhas = 0;
    for (std::string linha; std::getline(in, linha); ++linhas) {
      auto pos = linha.find_first_not_of(' ');
      if (pos == std::string::npos || linha[pos] == '#') continue;
      if (linha.find("systemctl ") != std::string::npos) {
        EXPECT_NE(linha.find("systemctl --system daemon-reload"), std::string::npos) << script << ": " << linha;
      }
    }
    EXPECT_GT(linhas, 3) << script;
  }
}

// Purging, run in a scratch root (DPKG_ROOT, as dpkg passes it) with the
// systemd and dpkg helpers replaced by stubs that only record their calls:
// it removes the settings and the links, keeps the samples, the spool and
// the database, and says so, naming the database and user of .env with the
// statement that drops them.
TEST(PacoteEstacao, PurgaRemoveAsConfiguracoesEDizOQueFica) {
  namespace fs = std::filesystem;
  struct Caso {
    const char* env;
    const char* banco;
    const char* usuario;
  };
  for (const Caso& caso : {Caso{"DB_NAME=contagem\nDB_USER=coletor\nDB_PASS=x\n", "contagem", "coletor"},
                           Caso{"export DB_NAME='km_12'\n  DB_USER = \"op\"\n", "km_12", "op"},
                           Caso{"API_URL=http://central\n", "estacao", "estacao"}}) {
    SCOPED_TRACE(caso.env);
    DiretorioTemporario tmp;
    fs::path raiz = tmp.caminho() / "raiz", dir = raiz / "var/lib/estacao", bin = tmp.caminho() / "bin";
    for (const char* d : {"amostras/2026/12", "spool", "pedido-rede", "rede"}) fs::create_directories(dir / d);
    fs::create_directories(bin);
    escreverArquivo(dir / ".env", caso.env);
    escreverArquivo(dir / "uploader.env", "API_KEY=k\n");
    escreverArquivo(dir / "pedido-rede/eth0", "iface eth0\n");
    escreverArquivo(dir / "amostras/2026/12/a.json", "{}");
    escreverArquivo(dir / "spool/0001", "quadros");
    fs::create_symlink(tmp.caminho() / "templates", dir / "templates");
    fs::create_symlink(tmp.caminho() / "static", dir / "static");
    for (const char* auxiliar : {"deb-systemd-helper", "dpkg-maintscript-helper", "systemctl"}) {
      escreverArquivo(bin / auxiliar, std::string("#!/bin/sh\necho \"") + auxiliar + " $*\" >>" +
                                          (tmp.caminho() / "chamadas").string() + "\n");
      fs::permissions(bin / auxiliar, fs::perms(0755));
    }
    ProcessoTeste postrm("/bin/sh", {caminhoFonte("packaging/debian/postrm"), "purge"}, tmp.caminho(),
                         {{"DPKG_ROOT", raiz.string()}, {"PATH", bin.string() + ":/usr/bin:/bin"}});
    ASSERT_EQ(postrm.esperarFim(), 0) << postrm.saidaErro();
    std::string saida = postrm.saidaPadrao();

    for (const char* nome : {".env", "uploader.env", "pedido-rede", "rede", "templates", "static"})
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / nome))) << nome;
    EXPECT_TRUE(fs::exists(dir / "amostras/2026/12/a.json"));
    EXPECT_EQ(lerArquivo(dir / "spool/0001"), "quadros");
    EXPECT_NE(saida.find("removidos " + dir.string() + "/.env, uploader.env"), std::string::npos) << saida;
    EXPECT_NE(saida.find("ficam as amostras (" + dir.string() + "/amostras), o spool"), std::string::npos) << saida;
    EXPECT_NE(saida.find("deluser --system estacao"), std::string::npos) << saida;
    EXPECT_NE(saida.find(std::string("fica o banco \"") + caso.banco + "\" no MariaDB, com o usuário '" +
                         caso.usuario + "'"),
              std::string::npos)
        << saida;
    // The statement as printed, pasted into a shell, reaches mariadb as one
    // statement naming that database and user (a stub records its arguments).
    auto pos = saida.find("estacao:   ");
    ASSERT_NE(pos, std::string::npos) << saida;
    std::string comando = saida.substr(pos + 11, saida.find('\n', pos) - pos - 11);
    escreverArquivo(bin / "mariadb", "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >" +
                                         (tmp.caminho() / "mariadb.args").string() + "\n");
    fs::permissions(bin / "mariadb", fs::perms(0755));
    ProcessoTeste colado("/bin/sh", {"-c", comando}, tmp.caminho(), {{"PATH", bin.string() + ":/usr/bin:/bin"}});
    ASSERT_EQ(colado.esperarFim(), 0) << comando;
    EXPECT_EQ(lerArquivo(tmp.caminho() / "mariadb.args"),
              std::string("-uroot|-e|DROP DATABASE `") + caso.banco + "`; DROP USER '" + caso.usuario +
                  "'@'localhost', '" + caso.usuario + "'@'127.0.0.1'|")
        << comando;
    // The units are forgotten through the helper, every one of them.
    std::string chamadas = lerArquivo(tmp.caminho() / "chamadas");
    for (const char* unidade : {"estacao.target", "estacao-collector.service", "estacao-web.service",
                                "estacao-rede.path"})
      EXPECT_NE(chamadas.find(std::string("deb-systemd-helper purge ") + unidade + "\n"), std::string::npos)
          << unidade;
  }
}

}  // namespace
