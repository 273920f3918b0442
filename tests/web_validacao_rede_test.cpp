// The rules a network setting must meet before it is stored: dotted quads,
// contiguous masks, addresses that name a machine in their subnet, a gateway
// inside it, and a central-server address without control characters.
#include <gtest/gtest.h>

#include "web/rede/validacao_rede.h"

using namespace estacao;

TEST(ValidacaoRede, LeEnderecosComoNumeros) {
  struct Caso {
    const char* texto;
    std::optional<std::uint32_t> valor;
  } casos[] = {
      {"0.0.0.0", 0u},          {"255.255.255.255", 0xffffffffu}, {"192.168.1.2", 0xc0a80102u},
      {"10.0.0.1", 0x0a000001u}, {"1.2.3", std::nullopt},          {"1.2.3.4.5", std::nullopt},
      {"256.1.1.1", std::nullopt}, {"01.2.3.4", std::nullopt},     {" 1.2.3.4", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(lerIPv4(c.texto), c.valor) << c.texto;
}

// Ones must run unbroken from the top bit: 0xfffffc00 (/22) and 0xfffffffe (/31) pass, a zero mask
// is refused although it has no gap, and 0x7fffffff fails because its top bit is clear.
TEST(ValidacaoRede, MascaraContigua) {
  struct Caso {
    std::uint32_t mascara;
    bool contigua;
  } casos[] = {
      {0xffffffffu, true},  {0xffffff00u, true},  {0xfffffc00u, true}, {0x80000000u, true},
      {0x00000000u, false}, {0x01020304u, false}, {0xffff00ffu, false}, {0xfffffffeu, true},
      {0x7fffffffu, false}, {0xff00ff00u, false},
  };
  for (const auto& c : casos) EXPECT_EQ(ehMascaraContigua(c.mascara), c.contigua) << std::hex << c.mascara;
}

TEST(ValidacaoRede, NomeiaOCampoErrado) {
  const std::string longo101(101, 'a');
  const std::string longo100(100, 'a');
  // 100 characters of two bytes each: counted as characters, not bytes.
  std::string acentos100;
  for (int i = 0; i < 100; ++i) acentos100 += "\xc3\xa9";
  // Each refused case breaks one field, and campo is the field name conferirRede must report; the
  // local address must be a usable host of its subnet, so network and broadcast addresses,
  // loopback, multicast and a /32 mask are all refused as ip_local.
  struct Caso {
    std::string ip, mascara, gateway, cdn;
    std::string campo;  // "" when accepted
  } casos[] = {
      {"192.168.1.2", "255.255.252.0", "192.168.0.1", "192.168.0.204", ""},
      {"10.1.2.3", "255.255.0.0", "10.1.0.1", "central.exemplo/api/telemetria", ""},
      {"10.0.0.5", "255.255.255.252", "10.0.0.6", "", ""},
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", longo100, ""},
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", acentos100, ""},
      {"1.2.3", "255.255.255.0", "10.0.0.1", "", "ip_local"},
      {"10.0.0.5", "255.255.255.0 ", "10.0.0.1", "", "netmask"},
      {"10.0.0.5", "255.255.255.0", "", "", "gateway"},
      {"10.0.0.5", "1.2.3.4", "10.0.0.1", "", "netmask"},
      {"10.0.0.5", "255.0.255.0", "10.0.0.1", "", "netmask"},
      {"10.0.0.5", "0.0.0.0", "10.0.0.1", "", "netmask"},
      {"0.0.0.0", "255.255.255.0", "10.0.0.1", "", "ip_local"},
      {"255.255.255.255", "255.255.255.0", "10.0.0.1", "", "ip_local"},
      {"10.0.0.0", "255.255.255.0", "10.0.0.1", "", "ip_local"},
      {"10.0.0.255", "255.255.255.0", "10.0.0.1", "", "ip_local"},
      {"10.0.3.255", "255.255.252.0", "10.0.0.1", "", "ip_local"},
      {"127.0.0.1", "255.0.0.0", "127.0.0.2", "", "ip_local"},
      {"224.0.0.5", "255.255.255.0", "224.0.0.1", "", "ip_local"},
      {"10.0.0.5", "255.255.255.255", "10.0.0.1", "", "ip_local"},
      {"10.0.0.5", "255.255.255.0", "255.255.255.255", "", "gateway"},
      {"10.0.0.5", "255.255.255.0", "10.0.1.1", "", "gateway"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.0", "", "gateway"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.255", "", "gateway"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.5", "", "gateway"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", longo101, "cdn_central"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", "central\nInjetado: sim", "cdn_central"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", "central\tx", "cdn_central"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", "central\x7fx", "cdn_central"},
      {"10.0.0.5", "255.255.255.0", "10.0.0.1", "central\xc2\x85x", "cdn_central"},
  };
  for (const auto& c : casos) {
    auto p = conferirRede(c.ip, c.mascara, c.gateway, c.cdn);
    // The central address is cut to 20 bytes so the 100- and 101-character cases do not flood the
    // failure output.
    std::string rotulo = c.ip + " " + c.mascara + " " + c.gateway + " [" + c.cdn.substr(0, 20) + "]";
    if (c.campo.empty()) {
      // An accepted setting yields no problem; if one comes back anyway, its field and reason are
      // printed.
      EXPECT_FALSE(p) << rotulo << ": " << (p ? p->campo + " " + p->motivo : "");
    } else {
      ASSERT_TRUE(p) << rotulo;
      EXPECT_EQ(p->campo, c.campo) << rotulo << ": " << p->motivo;
      // A refusal must carry a reason as well as a field name.
      EXPECT_FALSE(p->motivo.empty()) << rotulo;
    }
  }
}
