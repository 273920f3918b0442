// LED pins under a temporary GPIO root, the data-LED pulse and the watchdog rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "collector/gpio.h"
#include "collector/vigia.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
class RaizGpio : public ::testing::Test {
 protected:
  fs::path raiz() const { return dir.caminho(); }
  PinoGpio pino(const char* numero) const { return PinoGpio{raiz().string(), numero}; }
  DiretorioTemporario dir;
};

TEST_F(RaizGpio, PreparacaoDosPinos) {
  // 193 not yet exported, 194 already present (with stale contents).
  fs::create_directory(raiz() / "gpio194");
  escreverArquivo(raiz() / "gpio194" / "direction", "in\n");
  escreverArquivo(raiz() / "gpio194" / "value", "0\n");

  iniciarGPIO(pino("193"));
  EXPECT_EQ(lerArquivo(raiz() / "export"), "193");
  EXPECT_FALSE(fs::exists(raiz() / "gpio193")) << "no file is made in a pin directory the kernel did not create";

  fs::remove(raiz() / "export");
  iniciarGPIO(pino("194"));
  EXPECT_FALSE(fs::exists(raiz() / "export")) << "a present pin is not exported again";
  EXPECT_EQ(lerArquivo(raiz() / "gpio194" / "direction"), "out");
  EXPECT_EQ(lerArquivo(raiz() / "gpio194" / "value"), "1");
}

TEST_F(RaizGpio, EscritaSubstituiOArquivoEIgnoraErros) {
  fs::create_directory(raiz() / "gpio194");
  escreverArquivo(raiz() / "gpio194" / "value", "1\nresto antigo");
  escreverGPIO(pino("194"), "0");
  EXPECT_EQ(lerArquivo(raiz() / "gpio194" / "value"), "0");

  mode_t antiga = umask(0);
  fs::create_directory(raiz() / "gpio193");
  escreverGPIO(pino("193"), "1");
  umask(antiga);
  struct stat st;
  ASSERT_EQ(stat((raiz() / "gpio193" / "value").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // No such pin, no such root: nothing happens, nothing is created.
  escreverGPIO(pino("200"), "0");
  EXPECT_FALSE(fs::exists(raiz() / "gpio200"));
  const PinoGpio semRaiz{(raiz() / "nao-existe").string(), "193"};
  iniciarGPIO(semRaiz);
  escreverGPIO(semRaiz, "0");
  EXPECT_FALSE(fs::exists(raiz() / "nao-existe"));
}

// A long pulse so the "0" can be seen by polling.
TEST_F(RaizGpio, PulsoVaiAZeroEVoltaAUm) {
  fs::create_directory(raiz() / "gpio193");
  fs::path valor = raiz() / "gpio193" / "value";
  escreverArquivo(valor, "1");
  PulsadorLed pulsador(pino("193"), 800ms);
  pulsador.pulsar();
  EXPECT_TRUE(esperarAte([&] { return lerArquivo(valor) == "0"; }));
  EXPECT_TRUE(esperarAte([&] { return lerArquivo(valor) == "1"; }));

  // A second pulse after the first ended runs again.
  pulsador.pulsar();
  EXPECT_TRUE(esperarAte([&] { return lerArquivo(valor) == "0"; }));
  EXPECT_TRUE(esperarAte([&] { return lerArquivo(valor) == "1"; }));
}

// The rule reads the monotonic clock only: a wall-clock step at boot (the
// system clock jumping years ahead or back) cannot reach it.
static_assert(InstanteMonotonico::clock::is_steady);

TEST(VigiaSerial, RegraDeSilencio) {
  InstanteMonotonico t0 = std::chrono::steady_clock::now();
  struct Caso {
    std::chrono::nanoseconds desde;
    bool falha;
  };
  for (Caso c : {Caso{0s, false}, Caso{5s, false}, Caso{30s, false}, Caso{30s + 1ns, true}, Caso{31s, true},
                 Caso{35s, true}, Caso{-10s, false}}) {
    SCOPED_TRACE(c.desde.count());
    EXPECT_EQ(falhaSerialDetectada(t0, t0 + std::chrono::duration_cast<InstanteMonotonico::duration>(c.desde)),
              c.falha);
  }
  UltimoDado u(t0);
  EXPECT_EQ(u.ler(), t0);
  u.registrar(t0 + 40s);
  EXPECT_EQ(u.ler(), t0 + 40s);
  EXPECT_FALSE(falhaSerialDetectada(u.ler(), t0 + 45s));
}

}  // namespace
