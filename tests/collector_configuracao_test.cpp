// The collectors' settings: each one from its variable, its default when the
// variable is unset or empty, and a `.env` file that fills only what the
// environment leaves unset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "collector/configuracao_coletor.h"
#include "collector/opcoes_coletor.h"
#include "common/configuracao.h"
#include "tests/apoio/opcoes.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace {

const char* const kVariaveis[] = {"SERIAL_DEVICE", "GPIO_ROOT", "DEBUG_SERIAL", "COLETOR_SPOOL"};

ConfiguracaoColetor configuracao(const std::map<std::string, std::string>& textos) {
  return lerConfiguracaoColetor(opcoesDe(opcoesCollector(), textos));
}

TEST(ConfiguracaoDoColetor, PadraoQuandoAusenteOuVazia) {
  for (bool vazia : {false, true}) {
    SCOPED_TRACE(vazia ? "empty" : "unset");
    std::map<std::string, std::string> textos;
    if (vazia) for (const char* v : kVariaveis) textos[v] = "";
    ConfiguracaoColetor c = configuracao(textos);
    EXPECT_EQ(c.portaSerial, "/dev/ttyS1");
    EXPECT_EQ(c.raizGpio, "/sys/class/gpio");
    EXPECT_FALSE(c.depuracaoSerial);
    EXPECT_EQ(c.spool, "./spool/coletor.spool");
    EXPECT_EQ(c.comandoDesligar, (std::vector<std::string>{"sudo", "shutdown", "-h", "now"}));
  }
  // collector-basic has no LEDs, no debug switch and its own power command.
  ConfiguracaoColetor basico = lerConfiguracaoColetor(opcoesDe(opcoesCollectorBasic(), {{"SERIAL_DEVICE", "/dev/x"}}));
  EXPECT_EQ(basico.portaSerial, "/dev/x");
  EXPECT_EQ(basico.raizGpio, "/sys/class/gpio");
  EXPECT_FALSE(basico.depuracaoSerial);
}

TEST(ConfiguracaoDoColetor, CadaVariavelDefineOSeuValor) {
  ConfiguracaoColetor c = configuracao({{"SERIAL_DEVICE", "/tmp/pty-coletor"},
                                        {"GPIO_ROOT", "/tmp/gpio"},
                                        {"COLETOR_SPOOL", "/var/lib/estacao/coletor.spool"},
                                        {"COMANDO_DESLIGAR", "  systemctl\tpoweroff "}});
  EXPECT_EQ(c.portaSerial, "/tmp/pty-coletor");
  EXPECT_EQ(c.raizGpio, "/tmp/gpio");
  EXPECT_EQ(c.spool, "/var/lib/estacao/coletor.spool");
  EXPECT_EQ(c.comandoDesligar, (std::vector<std::string>{"systemctl", "poweroff"}));

  struct Caso {
    const char* valor;
    bool ativa;
  };
  for (Caso caso : {Caso{"true", true}, Caso{"TRUE", false}, Caso{"1", false}, Caso{" true", false},
                    Caso{"yes", false}}) {
    SCOPED_TRACE(caso.valor);
    EXPECT_EQ(configuracao({{"DEBUG_SERIAL", caso.valor}}).depuracaoSerial, caso.ativa);
  }
}

// The programs merge `.env` before reading: its values count, but never over
// a variable the environment already has. Run in a child process: merging
// writes the process environment.
TEST(ConfiguracaoDoColetor, ArquivoEnvSoPreencheOQueFalta) {
  DiretorioTemporario dir;
  auto env = dir.caminho() / ".env";
  escreverArquivo(env, "SERIAL_DEVICE=/dev/ttyUSB7\nGPIO_ROOT=/do/arquivo\nDEBUG_SERIAL=true\n");
  EXPECT_EXIT(
      {
        for (const char* v : kVariaveis) unsetenv(v);
        setenv("GPIO_ROOT", "/do/ambiente", 1);
        if (!carregarArquivoEnv(env.string())) std::exit(2);
        ConfiguracaoColetor c = lerConfiguracaoColetor(lerOpcoes(opcoesCollector(), lerVariavel).value());
        bool certo = c.portaSerial == "/dev/ttyUSB7" && c.raizGpio == "/do/ambiente" && c.depuracaoSerial &&
                     c.spool == "./spool/coletor.spool";
        std::exit(certo ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
