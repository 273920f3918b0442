// The station's installation files: the example settings parse and name every
// setting, each program has a unit that runs it as the service user in the
// one working directory, alternatives exclude each other, and the sudoers
// drop-in grants the two power commands and nothing else.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "common/configuracao.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"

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
    EXPECT_EQ(valor(u, "Conflicts"), outro.empty() ? "" : "estacao-" + outro + ".service") << programa;
  }
  // The target starts one of each pair.
  auto alvo = lerUnidade(lerArquivo(caminhoFonte("packaging/systemd/estacao.target")));
  EXPECT_EQ(valor(alvo, "Wants"),
            "estacao-collector.service estacao-sampler.service estacao-uploader.service estacao-web.service");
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
