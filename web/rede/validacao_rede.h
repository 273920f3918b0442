// Rules a network setting must meet before it is stored and written to the
// interface file: a wrong address there leaves the station unreachable after
// its next restart, so the save is refused instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace estacao {

// The address as a 32-bit number (first octet highest); nullopt when the text
// is not a dotted quad (see ehEnderecoIPv4).
std::optional<std::uint32_t> lerIPv4(std::string_view texto);

// True for a mask whose one bits all precede its zero bits, with at least one
// one bit (0.0.0.0 is contiguous but names no network).
bool ehMascaraContigua(std::uint32_t mascara);

// Which field is wrong and why, in words for the operator.
struct ProblemaRede {
  std::string campo;   // JSON key: "ip_local", "netmask", "gateway" or "cdn_central"
  std::string motivo;  // Portuguese sentence
};

// Longest `cdn_central` accepted, in characters (UTF-8 code points).
inline constexpr std::size_t kMaxCaracteresCDN = 100;

// The first rule the four values break, checked in this order:
//  - each of ip_local, netmask and gateway is a dotted quad;
//  - the netmask is contiguous and not 0.0.0.0;
//  - ip_local is not 0.0.0.0, 255.255.255.255, a loopback (127.x) or multicast
//    and reserved address (224 and up), nor the network or broadcast address
//    of its subnet;
//  - the gateway lies inside that subnet, is neither its network nor its
//    broadcast address, and differs from ip_local;
//  - cdn_central holds no control character (C0, DEL, C1) and at most
//    kMaxCaracteresCDN characters.
// nullopt when every rule holds.
std::optional<ProblemaRede> conferirRede(std::string_view ip, std::string_view netmask, std::string_view gateway,
                                         std::string_view cdnCentral);

}  // namespace estacao
