/*
 * Validates a network setting in layers. lerIPv4 turns each checked dotted quad into a number, and
 * ehMascaraContigua checks the mask's shape. conferirRede uses those numbers to derive the
 * subnet's network and broadcast addresses, tests the address and gateway against them, then
 * bounds the cdn_central text by counting its UTF-8 characters, and returns the first rule broken.
 */
#include "web/rede/validacao_rede.h"

#include "web/rede/interface_eth0.h"

namespace estacao {

std::optional<std::uint32_t> lerIPv4(std::string_view texto) {
  if (!ehEnderecoIPv4(texto)) return std::nullopt;
  std::uint32_t valor = 0, parte = 0;
  for (char c : texto) {
    if (c == '.') {
      valor = (valor << 8) | parte;
      parte = 0;
    } else {
      parte = parte * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  return (valor << 8) | parte;
}

bool ehMascaraContigua(std::uint32_t mascara) {
  if (mascara == 0) return false;
  std::uint32_t zeros = ~mascara;
  // The zero bits form a run at the bottom exactly when zeros + 1 is a power of two.
  return (zeros & (zeros + 1)) == 0;
}

namespace {

// Code points of `texto`, or nullopt at a control character. The bytes are
// taken as UTF-8; C1 controls arrive as 0xC2 0x80..0x9F. Invalid UTF-8 is
// counted byte by byte: the JSON writer replaces it on output anyway.
std::optional<std::size_t> caracteresSemControle(std::string_view texto) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    auto c = static_cast<unsigned char>(texto[i]);
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    // A 0xC2 at the very end has no following byte to test and is counted as a character.
    if (c == 0xc2 && i + 1 < texto.size()) {
      auto d = static_cast<unsigned char>(texto[i + 1]);
      if (d >= 0x80 && d <= 0x9f) return std::nullopt;
    }
    // "ção" is 5 bytes and counts as 3 characters.
    if ((c & 0xc0) != 0x80) ++n;  // continuation bytes belong to the character before
  }
  return n;
}

ProblemaRede problema(std::string campo, std::string motivo) { return {std::move(campo), std::move(motivo)}; }

}  // namespace

std::optional<ProblemaRede> conferirRede(std::string_view ip, std::string_view netmask, std::string_view gateway,
                                         std::string_view cdnCentral) {
  const char* formato = "use quatro números de 0 a 255 separados por pontos, como 192.168.1.2";
  auto endereco = lerIPv4(ip);
  if (!endereco) return problema("ip_local", formato);
  auto mascara = lerIPv4(netmask);
  if (!mascara) return problema("netmask", formato);
  auto saida = lerIPv4(gateway);
  if (!saida) return problema("gateway", formato);

  if (!ehMascaraContigua(*mascara))
    return problema("netmask", "a máscara precisa ter todos os bits 1 antes dos bits 0, como 255.255.255.0");

  const std::uint32_t rede = *endereco & *mascara;
  const std::uint32_t difusao = rede | ~*mascara;
  const std::uint32_t primeiroOcteto = *endereco >> 24;
  if (*endereco == 0 || *endereco == 0xffffffffu)
    return problema("ip_local", "0.0.0.0 e 255.255.255.255 não podem ser o endereço da estação");
  if (primeiroOcteto == 127) return problema("ip_local", "endereços 127.x.x.x são de uso interno da própria máquina");
  if (primeiroOcteto >= 224) return problema("ip_local", "endereços de 224.0.0.0 em diante não servem para uma estação");
  if (*endereco == rede) return problema("ip_local", "este é o endereço da própria rede, não de uma máquina nela");
  if (*endereco == difusao) return problema("ip_local", "este é o endereço de difusão (broadcast) da rede");

  if ((*saida & *mascara) != rede) return problema("gateway", "o gateway precisa estar na mesma rede que o endereço IP");
  if (*saida == rede) return problema("gateway", "este é o endereço da própria rede, não de uma máquina nela");
  if (*saida == difusao) return problema("gateway", "este é o endereço de difusão (broadcast) da rede");
  if (*saida == *endereco) return problema("gateway", "o gateway não pode ser o próprio endereço da estação");

  auto caracteres = caracteresSemControle(cdnCentral);
  if (!caracteres) return problema("cdn_central", "o endereço não pode conter caracteres de controle");
  if (*caracteres > kMaxCaracteresCDN) return problema("cdn_central", "use no máximo 100 caracteres");
  return std::nullopt;
}

}  // namespace estacao
