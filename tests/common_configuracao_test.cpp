/*
 * Tests the reading of `.env` files and of settings from the environment. interpretarArquivoEnv
 * turns a file's text into a name-to-value map and fails as a whole on any bad line.
 * carregarArquivoEnv loads a file into the process environment, where a variable already set keeps
 * its value. lerVariavel and lerVariavelOu then read it back, and lerOpcoes splits a command-type
 * setting into words. Tests that change the environment run in a child process, so that the
 * parent's environment stays as it was.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/configuracao.h"
#include "common/opcoes.h"
#include "tests/apoio/processo.h"

using namespace estacao;

TEST(Configuracao, SintaxeDoArquivo) {
  // The text has a comment line and a blank line, an `export` prefix with spaces around `=`,
  // double and single quotes that keep a `#` or the other quote mark inside, an empty value, and a
  // trailing `# nota` after a CRLF ending.
  auto v = interpretarArquivoEnv(
      "# comentário\n"
      "\n"
      "DB_USER=estacao\n"
      "export DB_HOST = 127.0.0.1 \n"
      "DB_PASS=\"se nha#1\"\n"
      "API_KEY='k\"ey'\n"
      "VAZIA=\n"
      "COM_COMENTARIO=valor # nota\r\n");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at("DB_USER"), "estacao");
  EXPECT_EQ(v->at("DB_HOST"), "127.0.0.1");
  EXPECT_EQ(v->at("DB_PASS"), "se nha#1");
  EXPECT_EQ(v->at("API_KEY"), "k\"ey");
  EXPECT_EQ(v->at("VAZIA"), "");
  // The unquoted trailing comment and the `\r` are both dropped, which leaves just "valor".
  EXPECT_EQ(v->at("COM_COMENTARIO"), "valor");
}

// One bad line is enough to fail the whole text: a line with no `=`, an unclosed quote, or a name
// that starts with a digit. No partial map comes back.
TEST(Configuracao, ArquivoInvalidoNaoAplicaNada) {
  EXPECT_FALSE(interpretarArquivoEnv("A=1\nlinha sem igual\n"));
  EXPECT_FALSE(interpretarArquivoEnv("A=\"sem fim\n"));
  EXPECT_FALSE(interpretarArquivoEnv("1A=x\n"));
}

// Merging and reading write and read the process environment: each check
// runs in a child process, which exits 0 when every expectation held.
#define NO_FILHO(corpo) EXPECT_EXIT({ corpo; std::exit(0); }, ::testing::ExitedWithCode(0), "")
// A child can report a broken check only through its exit status, and NO_FILHO's EXPECT_EXIT
// requires that status to be 0.
#define EXIGIR(cond) \
  if (!(cond)) std::exit(1)

TEST(Configuracao, AmbienteVenceOArquivo) {
  DiretorioTemporario dir;
  auto arq = dir.caminho() / ".env";
  escreverArquivo(arq, "TESTE_CFG_A=arquivo\nTESTE_CFG_B=arquivo\n");
  // A is set before loading, so the file's "arquivo" must not replace it. B is removed first, so
  // the file supplies it. A file that does not exist makes loading fail.
  NO_FILHO({
    setenv("TESTE_CFG_A", "ambiente", 1);
    unsetenv("TESTE_CFG_B");
    EXIGIR(carregarArquivoEnv(arq.string()));
    EXIGIR(lerVariavel("TESTE_CFG_A") == "ambiente");
    EXIGIR(lerVariavel("TESTE_CFG_B") == "arquivo");
    EXIGIR(!carregarArquivoEnv((dir.caminho() / "nao-existe").string()));
  });
}

// An empty variable reads as "" through lerVariavel. lerVariavelOu treats the same empty value as
// unset and returns the default.
TEST(Configuracao, VariavelVaziaUsaOPadrao) {
  NO_FILHO({
    setenv("TESTE_CFG_C", "", 1);
    EXIGIR(lerVariavel("TESTE_CFG_C").empty());
    EXIGIR(lerVariavelOu("TESTE_CFG_C", "./amostras") == "./amostras");
    unsetenv("TESTE_CFG_C");
    EXIGIR(lerVariavelOu("TESTE_CFG_C", "./amostras") == "./amostras");
    setenv("TESTE_CFG_C", "/data", 1);
    EXIGIR(lerVariavelOu("TESTE_CFG_C", "./amostras") == "/data");
  });
}

// An unset, empty or blank value falls back to the default "sudo reboot". Any other value is split
// on runs of spaces and tabs, and blanks at either end are dropped.
TEST(Configuracao, ComandoDivididoEmPalavras) {
  struct Caso {
    const char* valor;  // nullptr: unset
    std::vector<std::string> esperado;
  } casos[] = {
      {nullptr, {"sudo", "reboot"}},
      {"", {"sudo", "reboot"}},
      {" \t ", {"sudo", "reboot"}},
      {"systemctl reboot", {"systemctl", "reboot"}},
      {"  systemctl\t  poweroff  ", {"systemctl", "poweroff"}},
      {"/usr/sbin/shutdown -h now", {"/usr/sbin/shutdown", "-h", "now"}},
  };
  // lerOpcoes reads raw values from `textos`, not from the environment. A key missing from the map
  // is the unset case.
  const Opcao tabela[] = {{"TESTE_CFG_COMANDO", TipoOpcao::comando, "sudo reboot"}};
  for (const auto& c : casos) {
    std::map<std::string, std::string> textos;
    if (c.valor) textos["TESTE_CFG_COMANDO"] = c.valor;
    EXPECT_EQ(lerOpcoes(tabela, textos).value().comando("TESTE_CFG_COMANDO"), c.esperado)
        << (c.valor ? c.valor : "(sem valor)");
  }
}
