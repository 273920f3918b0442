// The station's installation files: the example settings parse and name every
// setting, each program has a unit that runs it as the service user in the
// one working directory inside a sandbox that lets it write only its own
// directories, alternatives exclude each other, the maintainer scripts enable
// one of each pair, and the sudoers drop-in grants the two power commands and
// nothing else.
#include <gtest/gtest.h>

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
  for (const char* nome : {"DB_USER", "DB_PASS", "DB_HOST", "DB_PORT", "DB_NAME", "API_KEY", "API_URL", "API_PORT",
                           "ADMIN_PASSWORD"}) {
    EXPECT_TRUE(env->count(nome)) << nome;
  }
  // No password ships in the package: postinst writes fresh ones on installation.
  EXPECT_EQ(env->at("ADMIN_PASSWORD"), "");
  EXPECT_EQ(env->at("API_KEY"), "");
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

TEST(PacoteEstacao, CadaUnidadeEscreveSoOQueDeveEmUmaCaixaDeAreia) {
  // sudo: the programs that run "sudo" for the power commands.
  struct Caso {
    std::string programa;
    std::set<std::string> escreve;
    bool sudo;
  } casos[] = {
      {"collector", {"/var/lib/estacao/spool", "-/run/sudo"}, true},
      {"collector-basic", {"/var/lib/estacao/spool"}, false},
      {"sampler", {"/var/lib/estacao/amostras"}, false},
      {"amostra", {"/var/lib/estacao/amostras"}, false},
      {"uploader", {"/var/lib/estacao/amostras"}, false},
      {"web", {"/var/lib/estacao/amostras", "/var/lib/estacao/rede", "-/run/sudo"}, true},
  };
  // Settings that make systemd set no_new_privs (they install a seccomp
  // filter), with which sudo can no longer become root.
  const char* impoemSemPrivilegios[] = {
      "NoNewPrivileges", "RestrictAddressFamilies", "SystemCallFilter", "SystemCallArchitectures", "PrivateDevices",
      "ProtectKernelTunables", "ProtectKernelModules", "ProtectKernelLogs", "ProtectClock", "ProtectHostname",
      "LockPersonality", "MemoryDenyWriteExecute", "RestrictNamespaces", "RestrictRealtime", "RestrictSUIDSGID",
      "DynamicUser", "SystemCallLog",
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
    if (c.sudo) {
      for (const char* chave : impoemSemPrivilegios) EXPECT_EQ(valor(u, chave), "") << chave;
    } else {
      EXPECT_EQ(valor(u, "NoNewPrivileges"), "yes");
      EXPECT_EQ(valor(u, "RestrictAddressFamilies"), "AF_UNIX AF_INET AF_INET6");
      EXPECT_EQ(valor(u, "CapabilityBoundingSet"), "");
      EXPECT_TRUE(u.count("CapabilityBoundingSet"));
    }
  }
  EXPECT_EQ(valor(lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao-web.service"))), "MemoryMax"), "64M");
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
  for (const char* script : {"postinst", "prerm", "postrm"}) {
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

TEST(PacoteEstacao, SudoersSoPermiteOsDoisComandosDeEnergia) {
  std::istringstream in(lerArquivo(caminhoFonte("packaging/sudoers-estacao")));
  std::vector<std::string> regras;
  for (std::string linha; std::getline(in, linha);)
    if (!linha.empty() && linha[0] != '#') regras.push_back(linha);
  EXPECT_EQ(regras, (std::vector<std::string>{
                        "Cmnd_Alias ESTACAO_ENERGIA = /usr/sbin/shutdown -h now, /usr/sbin/reboot \"\"",
                        "estacao ALL=(root) NOPASSWD: ESTACAO_ENERGIA",
                    }));
}

}  // namespace
