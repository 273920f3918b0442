#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/configuracao.h"
#include "tests/apoio/processo.h"

using namespace estacao;

TEST(Configuracao, SintaxeDoArquivo) {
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
  EXPECT_EQ(v->at("COM_COMENTARIO"), "valor");
}

TEST(Configuracao, ArquivoInvalidoNaoAplicaNada) {
  EXPECT_FALSE(interpretarArquivoEnv("A=1\nlinha sem igual\n"));
  EXPECT_FALSE(interpretarArquivoEnv("A=\"sem fim\n"));
  EXPECT_FALSE(interpretarArquivoEnv("1A=x\n"));
}

TEST(Configuracao, AmbienteVenceOArquivo) {
  DiretorioTemporario dir;
  auto arq = dir.caminho() / ".env";
  escreverArquivo(arq, "TESTE_CFG_A=arquivo\nTESTE_CFG_B=arquivo\n");
  setenv("TESTE_CFG_A", "ambiente", 1);
  unsetenv("TESTE_CFG_B");
  EXPECT_TRUE(carregarArquivoEnv(arq.string()));
  EXPECT_EQ(lerVariavel("TESTE_CFG_A"), "ambiente");
  EXPECT_EQ(lerVariavel("TESTE_CFG_B"), "arquivo");
  EXPECT_FALSE(carregarArquivoEnv((dir.caminho() / "nao-existe").string()));
}

TEST(Configuracao, VariavelVaziaUsaOPadrao) {
  setenv("TESTE_CFG_C", "", 1);
  EXPECT_EQ(lerVariavel("TESTE_CFG_C"), "");
  EXPECT_EQ(lerVariavelOu("TESTE_CFG_C", "./amostras"), "./amostras");
  unsetenv("TESTE_CFG_C");
  EXPECT_EQ(lerVariavelOu("TESTE_CFG_C", "./amostras"), "./amostras");
  setenv("TESTE_CFG_C", "/data", 1);
  EXPECT_EQ(lerVariavelOu("TESTE_CFG_C", "./amostras"), "/data");
}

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
  for (const auto& c : casos) {
    if (c.valor) setenv("TESTE_CFG_COMANDO", c.valor, 1);
    else unsetenv("TESTE_CFG_COMANDO");
    EXPECT_EQ(lerComandoOu("TESTE_CFG_COMANDO", "sudo reboot"), c.esperado) << (c.valor ? c.valor : "(sem valor)");
  }
  unsetenv("TESTE_CFG_COMANDO");
}
