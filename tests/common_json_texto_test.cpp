/*
 * Tests the JSON text writer. Compact output has no spaces, strings get HTML-sensitive and control
 * characters escaped and bad UTF-8 replaced, and numbers are formatted in fixed or exponent form.
 * The indented form uses two spaces, and keys keep their insertion order.
 */
#include <gtest/gtest.h>

#include "common/json_texto.h"

using namespace estacao;

// Doubles with whole values print with no decimal point, so 0.0 comes out as 0, just as the
// integer 7 does.
TEST(JsonTexto, CompactoSegueARegraDoFio) {
  Json j;
  j["id"] = 7;
  j["bateria"] = 0.0;
  j["fonte"] = 0.0;
  EXPECT_EQ(textoJSON(j), R"({"id":7,"bateria":0,"fonte":0})");
}

TEST(JsonTexto, EscapesDeTexto) {
  struct Caso {
    std::string entrada, esperado;
  } casos[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"aspas \" e \\ barra", R"("aspas \" e \\ barra")"},
      {"linha\nnova\ttab\r", R"("linha\nnova\ttab\r")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"\xe2\x80\xa8 e \xe2\x80\xa9", R"("\u2028 e \u2029")"},
      {"Ação é válida", R"("Ação é válida")"},
      {"inv\xff" "alido", R"("inv\ufffdalido")"},
      {"\xc3", R"("\ufffd")"},
  };
  for (const auto& c : casos) {
    std::string s;
    escreverTextoJSON(s, c.entrada);
    EXPECT_EQ(s, c.esperado) << c.entrada;
  }
}

// Values from 1e-6 to 1e20 print in fixed notation, and values outside that range in exponent
// form. 0.1 prints as "0.1", while 33.333333333333336 keeps all its 17 significant digits.
TEST(JsonTexto, NumerosReais) {
  struct Caso {
    double valor;
    const char* esperado;
  } casos[] = {
      {0.0, "0"},         {1.0, "1"},           {-2.0, "-2"},       {12.5, "12.5"},
      {0.1, "0.1"},       {1e-6, "0.000001"},   {1e-7, "1e-7"},     {1e20, "100000000000000000000"},
      {1e21, "1e+21"},    {33.333333333333336, "33.333333333333336"}, {123456789.0, "123456789"},
  };
  for (const auto& c : casos) EXPECT_EQ(textoNumeroJSON(c.valor), c.esperado) << c.valor;
}

// An empty array stays on one line as `[]`, and the escaping of `<` also applies in the indented
// form.
TEST(JsonTexto, IndentadoComDoisEspacos) {
  Json j;
  j["id"] = 1;
  j["lista"] = Json::array({1, 2});
  j["vazia"] = Json::array();
  j["obj"] = Json::object({{"a", "x<"}});
  EXPECT_EQ(textoJSONIndentado(j),
            "{\n  \"id\": 1,\n  \"lista\": [\n    1,\n    2\n  ],\n  \"vazia\": [],\n  \"obj\": {\n    \"a\": "
            "\"x\\u003c\"\n  }\n}");
}

// The keys come out as z, a, m, the order they were set in, not sorted.
TEST(JsonTexto, OrdemDosCamposEPreservada) {
  Json j;
  j["z"] = 1;
  j["a"] = true;
  j["m"] = nullptr;
  EXPECT_EQ(textoJSON(j), R"({"z":1,"a":true,"m":null})");
}
