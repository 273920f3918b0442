// Pure pieces behind the site's APIs: the request-body rule, operator-typed
// numbers, IPv4 checks, the interface file and the device load figures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/apoio/processo.h"
#include "web/site/carga_dispositivo.h"
#include "web/http/inteiro_decimal.h"
#include "web/rede/interface_eth0.h"
#include "web/http/json_entrada.h"

using namespace estacao;

namespace {
// The defaults are neither 0 nor empty, so a case expecting 0 or "" shows that the decoder wrote
// the field rather than leaving it.
struct Registro {
  int numero = -1;
  std::string nome = "x";
};

// Decodes {"numero": int, "nome": text}; nullopt when the body is invalid.
std::optional<Registro> decodificar(std::string_view corpo) {
  Registro r;
  auto c = CorpoJSON::ler(corpo);
  // The reads chain on the reader that ler returns, and valido is false if any read met a value it
  // can't take. The whole decode fails either way, whether ler refused the body or a field did.
  if (!c || !c->inteiro("numero", r.numero).texto("nome", r.nome).valido()) return std::nullopt;
  return r;
}
}  // namespace

TEST(CorpoJSON, AceitaOPrimeiroValorEValoresZero) {
  struct Caso {
    std::string corpo;
    int numero;
    std::string nome;
  } casos[] = {
      {R"({"numero":7,"nome":"a<b"})", 7, "a<b"},
      {R"({"numero":7} lixo depois)", 7, ""},
      {R"({"numero":7}{"numero":8})", 7, ""},
      {R"({"numero":7}})", 7, ""},
      {R"({"outra":true,"nome":"x"})", 0, "x"},
      {R"({"numero":null,"nome":null})", 0, ""},
      {"{}", 0, ""},
      {"null", 0, ""},
      {R"({"numero":-2147483648})", -2147483648, ""},
      {R"({"numero":2147483647})", 2147483647, ""},
      {R"({"numero":-0})", 0, ""},
      {R"(  {"numero":1, "numero":2})", 2, ""},
  };
  // An absent or null key yields 0 or empty text, and text after the first complete value is
  // ignored. A repeated key keeps its last value, a top-level null reads like an empty object, and
  // "-0" gives 0.
  for (const auto& c : casos) {
    auto r = decodificar(c.corpo);
    ASSERT_TRUE(r) << c.corpo;
    EXPECT_EQ(r->numero, c.numero) << c.corpo;
    EXPECT_EQ(r->nome, c.nome) << c.corpo;
  }
}

TEST(CorpoJSON, RecusaCorposInvalidos) {
  // Refused: anything but an object or null at the top, a string, boolean or array where a number
  // goes, and any fraction or exponent even when whole (1.0, 1e2). Also refused: an integer
  // outside 32 bits, and a non-string where text goes.
  for (std::string corpo : {
           "", "   ", "{", R"({"numero":)", "lixo", "[1,2]", "7", R"("texto")", R"({"numero":"7"})",
           R"({"numero":true})", R"({"numero":1.5})", R"({"numero":1.0})", R"({"numero":1e2})",
           R"({"numero":2147483648})", R"({"numero":-2147483649})", R"({"numero":18446744073709551616})",
           R"({"numero":[1]})", R"({"nome":5})", R"({"nome":{"a":1}})", R"({"nome":false})",
       }) {
    EXPECT_FALSE(decodificar(corpo)) << corpo;
  }
}

TEST(InteiroDecimal, SinalOpcionalEFaixaDe32Bits) {
  struct Caso {
    const char* texto;
    std::optional<int> valor;
  } casos[] = {
      {"42", 42},   {"-7", -7},        {"+7", 7},          {"0", 0},      {"007", 7},
      {"", {}},     {"abc", {}},       {"4a", {}},         {" 4", {}},    {"4 ", {}},
      {"+", {}},    {"-", {}},         {"+-1", {}},        {"++1", {}},   {"1.0", {}},
      {"2147483647", 2147483647},      {"-2147483648", -2147483648},
      {"2147483648", {}},              {"-2147483649", {}},
  };
  // The text may have one optional sign, then decimal digits only. Leading zeros are allowed.
  // Spaces, a lone sign, two signs, a decimal point or a value outside the int range give nullopt.
  for (const auto& c : casos) EXPECT_EQ(lerInteiroDecimal(c.texto), c.valor) << c.texto;
}

TEST(InterfaceEth0, EnderecoIPv4EmQuatroPartes) {
  // Valid means four dot-separated decimal parts, each 0 to 255 with no leading zeros, and nothing
  // around them: no spaces, no newline and no prefix length. An address followed by a newline and
  // more text is refused like any other.
  for (const char* bom : {"192.168.1.2", "0.0.0.0", "255.255.255.255", "10.0.0.1"}) EXPECT_TRUE(ehEnderecoIPv4(bom)) << bom;
  for (const char* ruim : {"", "192.168.1", "192.168.1.2.3", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "1.2.3.4\n",
                           "1..2.3", "1.2.3.", ".1.2.3", "a.b.c.d", "1.2.3.-4", "1.2.3.4/24", "010.0.0.1",
                           "1.2.3.0004", "::ffff:1.2.3.4", "1.2.3.4\nup reboot"}) {
    EXPECT_FALSE(ehEnderecoIPv4(ruim)) << ruim;
  }
}

// Address, mask and gateway are placed as given, and the DNS line is the same for every call.
TEST(InterfaceEth0, TextoDeSeisLinhas) {
  EXPECT_EQ(textoInterfaceEth0("10.1.2.3", "255.255.0.0", "10.1.0.1"),
            "allow-hotplug eth0\niface eth0 inet static\n    address 10.1.2.3\n    netmask 255.255.0.0\n"
            "    gateway 10.1.0.1\n    dns-nameserver 1.1.1.1 8.8.8.8\n");
}


TEST(CargaDispositivo, ProcessadorEntreDuasLeituras) {
  DiretorioTemporario dir;
  auto stat = (dir.caminho() / "stat").string();
  // user nice system idle iowait irq softirq steal guest guest_nice
  escreverArquivo(stat, "cpu  100 0 50 800 50 0 0 0 30 0\ncpu0 1 1 1 1 1 1 1 1\nintr 5\n");
  auto c = lerContadoresCPU(stat);
  ASSERT_TRUE(c);
  // total sums the first eight fields, 100+0+50+800+50+0+0+0 = 1000, leaving guest and guest_nice
  // out. ocioso is idle plus iowait, 800+50 = 850. The cpu0 and intr lines are ignored.
  EXPECT_DOUBLE_EQ(c->total, 1000);
  EXPECT_DOUBLE_EQ(c->ocioso, 850);
  // A missing file, or a file with no aggregate cpu line, gives nullopt.
  EXPECT_FALSE(lerContadoresCPU((dir.caminho() / "nada").string()));
  escreverArquivo(stat, "intr 5\n");
  EXPECT_FALSE(lerContadoresCPU(stat));

  struct Caso {
    ContadoresCPU antes, depois;
    double esperado;
  } casos[] = {
      {{1000, 850}, {1200, 900}, 75},   // 150 busy of 200
      {{1000, 850}, {1100, 950}, 0},    // busy time unchanged
      {{1000, 850}, {1000, 850}, 0},    // nothing moved
      {{1000, 850}, {990, 850}, 0},     // counters went back: busy fell
      {{1000, 850}, {1000, 840}, 100},  // busy grew, total did not
      {{1000, 850}, {1400, 850}, 100},
  };
  // The share is busy growth over total growth, busy being total minus idle. In the first case
  // that is (1200−900) − (1000−850) = 150 over 200, so 75. Busy that does not grow gives 0, and
  // busy that grows with total not growing gives 100.
  for (const auto& k : casos) EXPECT_DOUBLE_EQ(porcentagemCPU(k.antes, k.depois), k.esperado);
}

TEST(CargaDispositivo, MemoriaEDisco) {
  DiretorioTemporario dir;
  auto meminfo = (dir.caminho() / "meminfo").string();
  escreverArquivo(meminfo, "MemTotal:        2000 kB\nMemFree:          100 kB\nMemAvailable:     500 kB\n");
  // The used share is (MemTotal − MemAvailable) / MemTotal: (2000 − 500) / 2000 = 75 %. Without
  // MemAvailable the result is nullopt; MemFree is not used in its place.
  EXPECT_EQ(porcentagemMemoria(meminfo), 75.0);
  escreverArquivo(meminfo, "MemTotal:        2000 kB\nMemFree:          100 kB\n");
  EXPECT_FALSE(porcentagemMemoria(meminfo));
  EXPECT_FALSE(porcentagemMemoria((dir.caminho() / "nada").string()));

  // The root file system's used share must lie within 0..100, and a path that does not exist gives
  // nullopt.
  auto disco = porcentagemDisco("/");
  ASSERT_TRUE(disco);
  EXPECT_GE(*disco, 0);
  EXPECT_LE(*disco, 100);
  EXPECT_FALSE(porcentagemDisco((dir.caminho() / "nada").string()));
}

TEST(CargaDispositivo, FonteIlegivelDaZeroEAsOutrasSaoMedidas) {
  DiretorioTemporario dir;
  auto stat = (dir.caminho() / "stat").string();
  escreverArquivo(stat, "cpu  100 0 50 800 50 0 0 0\n");
  FontesCarga fontes;
  fontes.stat = stat;
  fontes.meminfo = (dir.caminho() / "sem_meminfo").string();
  fontes.intervalo = std::chrono::milliseconds(1);
  // The real root file system is measured; a fixed stat file never shows busy
  // time. Other tests write to that file system meanwhile, so the share is
  // compared within half a point.
  auto carga = medirCarga(fontes);
  auto raiz = porcentagemDisco("/");
  ASSERT_TRUE(raiz);
  // Each unreadable source counts as 0 without stopping the others. A missing meminfo gives ram 0,
  // the two identical stat readings give cpu 0, and the disk is still measured.
  EXPECT_EQ(carga.ram, 0);
  EXPECT_EQ(carga.cpu, 0);
  EXPECT_NEAR(carga.disk, *raiz, 0.5);

  // With default sources and only the root path broken, the disk becomes 0 while memory is still
  // read.
  fontes = FontesCarga{};
  fontes.intervalo = std::chrono::milliseconds(1);
  fontes.raiz = (dir.caminho() / "sem_raiz").string();
  carga = medirCarga(fontes);
  EXPECT_EQ(carga.disk, 0);
  EXPECT_GT(carga.ram, 0);
}
