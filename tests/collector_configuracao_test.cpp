// The collectors' settings: each one from its variable, its default when the
// variable is unset or empty, and a `.env` file that fills only what the
// environment leaves unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "collector/configuracao_coletor.h"
#include "common/configuracao.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace {

const char* const kVariaveis[] = {"SERIAL_DEVICE", "GPIO_ROOT", "DEBUG_SERIAL", "COLETOR_SPOOL"};

class ConfiguracaoDoColetor : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVariaveis) unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : kVariaveis) unsetenv(v);
  }
};

TEST_F(ConfiguracaoDoColetor, PadraoQuandoAusenteOuVazia) {
  for (const char* valor : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(valor ? "empty" : "unset");
    for (const char* v : kVariaveis) {
      if (valor) setenv(v, valor, 1);
      else unsetenv(v);
    }
    ConfiguracaoColetor c = lerConfiguracaoColetor();
    EXPECT_EQ(c.portaSerial, "/dev/ttyS1");
    EXPECT_EQ(c.raizGpio, "/sys/class/gpio");
    EXPECT_FALSE(c.depuracaoSerial);
    EXPECT_EQ(c.spool, "./spool/coletor.spool");
  }
}

TEST_F(ConfiguracaoDoColetor, CadaVariavelDefineOSeuValor) {
  setenv("SERIAL_DEVICE", "/tmp/pty-coletor", 1);
  setenv("GPIO_ROOT", "/tmp/gpio", 1);
  setenv("COLETOR_SPOOL", "/var/lib/estacao/coletor.spool", 1);
  ConfiguracaoColetor c = lerConfiguracaoColetor();
  EXPECT_EQ(c.portaSerial, "/tmp/pty-coletor");
  EXPECT_EQ(c.raizGpio, "/tmp/gpio");
  EXPECT_EQ(c.spool, "/var/lib/estacao/coletor.spool");

  struct Caso {
    const char* valor;
    bool ativa;
  };
  for (Caso caso : {Caso{"true", true}, Caso{"TRUE", false}, Caso{"1", false}, Caso{" true", false},
                    Caso{"yes", false}}) {
    SCOPED_TRACE(caso.valor);
    setenv("DEBUG_SERIAL", caso.valor, 1);
    EXPECT_EQ(lerConfiguracaoColetor().depuracaoSerial, caso.ativa);
  }
}

// The programs merge `.env` before reading: its values count, but never over
// a variable the environment already has.
TEST_F(ConfiguracaoDoColetor, ArquivoEnvSoPreencheOQueFalta) {
  DiretorioTemporario dir;
  auto env = dir.caminho() / ".env";
  escreverArquivo(env, "SERIAL_DEVICE=/dev/ttyUSB7\nGPIO_ROOT=/do/arquivo\nDEBUG_SERIAL=true\n");
  setenv("GPIO_ROOT", "/do/ambiente", 1);
  ASSERT_TRUE(carregarArquivoEnv(env.string()));
  ConfiguracaoColetor c = lerConfiguracaoColetor();
  EXPECT_EQ(c.portaSerial, "/dev/ttyUSB7");
  EXPECT_EQ(c.raizGpio, "/do/ambiente");
  EXPECT_TRUE(c.depuracaoSerial);
  EXPECT_EQ(c.spool, "./spool/coletor.spool");
}

}  // namespace
