// The site's one reader of "name=value&..." text and its one percent-encoder.
#include <gtest/gtest.h>

#include "web/http/url.h"

using namespace estacao;

TEST(URL, CodificaConformeOsCaracteresMantidos) {
  struct Caso {
    std::string texto, mantidos, esperado;
  };
  const Caso casos[] = {
      // A path in a redirect keeps its separators and sub-delimiters.
      {"/a b/x:y;z=1&$+,@", "$&+,/:;=@", "/a%20b/x:y;z=1&$+,@"},
      // A file name in a listing keeps only '/'.
      {"a b/x:y;z=1&$+,@", "/", "a%20b/x%3Ay%3Bz%3D1%26%24%2B%2C%40"},
      {"-._~AZaz09", "", "-._~AZaz09"},
      {"ç?#%\x7f", "/", "%C3%A7%3F%23%25%7F"},
      {std::string("\0\x01", 2), "", "%00%01"},
  };
  for (const auto& c : casos) EXPECT_EQ(codificarURL(c.texto, c.mantidos), c.esperado) << c.texto;
}

TEST(URL, LeituraDeConsultaEDeFormulario) {
  struct Caso {
    std::string texto;
    LeituraURL leitura;
    ParesURL esperado;
  };
  const Caso casos[] = {
      {" a = 1 & b=x+y%21&=sem&==&c", LeituraURL::consulta, {{"a", "1"}, {"b", "x y!"}, {"sem", ""}, {"c", ""}}},
      {"x=%zz&u=%u00e7&p=1=2", LeituraURL::consulta, {{"x", "%zz"}, {"u", "ç"}, {"p", "2"}}},
      {"x=%zz&y=1;2&sem&=v&a=b=c", LeituraURL::formulario, {{"sem", ""}, {"", "v"}, {"a", "b=c"}}},
      {"", LeituraURL::formulario, {}},
  };
  for (const auto& c : casos) EXPECT_EQ(lerParesURL(c.texto, c.leitura), c.esperado) << c.texto;
}

TEST(URL, DecodificaComOuSemMais) {
  EXPECT_EQ(decodificarURL("a+b%20c%2", true), "a b c%2");
  EXPECT_EQ(decodificarURL("a+b%20c%u00", false), "a+b c%u00");
}
