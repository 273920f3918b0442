// Which state-changing requests come from the site itself: Origin, then
// Referer, against the Host they were sent to.
#include <gtest/gtest.h>

#include "web/http/origem.h"

using namespace estacao;

namespace {
using Opcional = std::optional<std::string_view>;
constexpr std::nullopt_t nada = std::nullopt;
}  // namespace

TEST(Origem, ComparaComOHost) {
  struct Caso {
    Opcional host, origin, referer;
    bool aceita;
  } casos[] = {
      {"192.168.1.2:8080", "http://192.168.1.2:8080", nada, true},
      {"192.168.1.2:8080", "HTTP://192.168.1.2:8080", nada, true},
      {"Estacao.local", "http://estacao.local:80", nada, true},
      {"estacao.local:80", "http://estacao.local", nada, true},
      {"estacao.local", "https://estacao.local", nada, true},
      {"[::1]:8080", "http://[::1]:8080", nada, true},
      {"192.168.1.2:8080", "http://192.168.1.2:9090", nada, false},  // another port of the same host
      {"192.168.1.2:8080", "http://192.168.1.20:8080", nada, false},
      {"192.168.1.2:8080", "http://evil.example", nada, false},
      {"192.168.1.2:8080", "null", nada, false},
      {"192.168.1.2:8080", "", nada, false},
      {"192.168.1.2:8080", "file://", nada, false},
      {"192.168.1.2:8080", "http://192.168.1.2:8080@evil.example", nada, false},
      {"192.168.1.2", "https://192.168.1.2:80", nada, false},
      {nada, "http://192.168.1.2:8080", nada, false},
      // Without Origin, the Referer's origin counts.
      {"192.168.1.2:8080", nada, "http://192.168.1.2:8080/sistema?x=1", true},
      {"192.168.1.2:8080", nada, "http://evil.example/192.168.1.2:8080", false},
      {"192.168.1.2:8080", nada, "http://192.168.1.2:8081/", false},
      // Origin wins over Referer.
      {"192.168.1.2:8080", "http://evil.example", "http://192.168.1.2:8080/", false},
      {"192.168.1.2:8080", "http://192.168.1.2:8080", "http://evil.example/", true},
      // Neither: command-line clients pass.
      {"192.168.1.2:8080", nada, nada, true},
      {nada, nada, nada, true},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(origemAceita(c.host, c.origin, c.referer), c.aceita)
        << "Host " << c.host.value_or("-") << " Origin " << c.origin.value_or("-") << " Referer "
        << c.referer.value_or("-");
  }
}

TEST(Origem, MetodosETipos) {
  for (const char* m : {"GET", "HEAD", "OPTIONS", "TRACE"}) EXPECT_TRUE(ehMetodoSeguro(m)) << m;
  for (const char* m : {"POST", "PUT", "DELETE", "PATCH", "get", "FOO"}) EXPECT_FALSE(ehMetodoSeguro(m)) << m;
  for (const char* t : {"application/json", "Application/JSON", "application/json; charset=utf-8", " application/json ;x=1"})
    EXPECT_TRUE(ehTipoJSON(t)) << t;
  for (const char* t : {"", "text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
                        "application/jsonx", "text/json", "application/json-patch+json"})
    EXPECT_FALSE(ehTipoJSON(t)) << t;
}
