// The site's own HTTP pieces that need no server: multipart bodies and
// byte ranges.
#include <gtest/gtest.h>

#include "web/http/intervalo_bytes.h"
#include "web/http/multipart.h"

using namespace estacao;

TEST(Multipart, CamposArquivosEQuebras) {
  const std::string tipo = "multipart/form-data; boundary=XyZ";
  const std::string corpo =
      "--XyZ\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nadmin\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"arquivo\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\n"
      "linha 1\r\nlinha 2\r\n"
      "--XyZ\r\nContent-Disposition: form-data\r\n\r\nsem nome\r\n"
      "--XyZ\r\ncontent-disposition: form-data; name=vazio\r\n\r\n\r\n"
      "--XyZ--\r\n";
  auto partes = lerMultipart(tipo, corpo);
  ASSERT_EQ(partes.size(), 3u);
  EXPECT_EQ(partes[0].nome, "username");
  EXPECT_EQ(partes[0].conteudo, "admin");
  EXPECT_EQ(partes[0].nomeArquivo, "");
  EXPECT_EQ(partes[1].nome, "arquivo");
  EXPECT_EQ(partes[1].nomeArquivo, "a.txt");
  EXPECT_EQ(partes[1].tipo, "text/plain");
  EXPECT_EQ(partes[1].conteudo, "linha 1\r\nlinha 2");
  EXPECT_EQ(partes[2].nome, "vazio");
  EXPECT_EQ(partes[2].conteudo, "");

  EXPECT_TRUE(lerMultipart("multipart/form-data", corpo).empty()) << "no boundary";
  EXPECT_TRUE(lerMultipart("application/x-www-form-urlencoded", corpo).empty());
  // Cut in the middle of the second part: the first one is kept.
  auto cortado = lerMultipart(tipo, corpo.substr(0, corpo.find("linha 2")));
  ASSERT_EQ(cortado.size(), 1u);
  EXPECT_EQ(cortado[0].conteudo, "admin");
  EXPECT_TRUE(ehMultipart("Multipart/Form-Data ; boundary=a"));
}

TEST(IntervaloBytes, UmSoIntervaloOuOCorpoInteiro) {
  const std::string corpo = "0123456789";
  struct Caso {
    const char* metodo;
    const char* range;  // nullptr: no header
    int statusDado;
    int status;
    const char* esperado;
    const char* contentRange;
  };
  const Caso casos[] = {
      {"GET", nullptr, 0, 200, "0123456789", ""},
      {"GET", "bytes=2-4", 0, 206, "234", "bytes 2-4/10"},
      {"HEAD", "bytes=2-4", 0, 206, "234", "bytes 2-4/10"},
      {"GET", "bytes=7-", 0, 206, "789", "bytes 7-9/10"},
      {"GET", "bytes=-3", 0, 206, "789", "bytes 7-9/10"},
      {"GET", "bytes=-30", 0, 206, "0123456789", "bytes 0-9/10"},
      {"GET", "bytes=5-500", 0, 206, "56789", "bytes 5-9/10"},
      {"GET", "bytes=10-", 0, 416, "", "bytes */10"},
      {"GET", "bytes=-0", 0, 416, "", "bytes */10"},
      {"GET", "bytes=0-1,3-4", 0, 200, "0123456789", ""},
      {"GET", "bytes=0-,0-", 0, 200, "0123456789", ""},
      {"GET", "bytes=4-2", 0, 200, "0123456789", ""},
      {"GET", "bytes=a-b", 0, 200, "0123456789", ""},
      {"GET", "bytes=-", 0, 200, "0123456789", ""},
      {"GET", "items=0-1", 0, 200, "0123456789", ""},
      {"POST", "bytes=2-4", 0, 200, "0123456789", ""},
      {"GET", "bytes=2-4", 200, 200, "0123456789", ""},  // a status the handler chose stays
      {"GET", "bytes=2-4", 404, 404, "0123456789", ""},
  };
  for (const auto& c : casos) {
    Requisicao req;
    req.metodo = c.metodo;
    if (c.range) req.definirCabecalho("Range", c.range);
    Resposta res;
    res.status = c.statusDado;
    res.corpo = corpo;
    aplicarIntervaloBytes(req, res);
    std::string rotulo = std::string(c.metodo) + " " + (c.range ? c.range : "(none)");
    EXPECT_EQ(res.status, c.status) << rotulo;
    EXPECT_EQ(res.corpo, c.esperado) << rotulo;
    EXPECT_EQ(res.cabecalho("Content-Range"), c.contentRange) << rotulo;
  }
  // Two Range headers are several ranges too.
  Requisicao req;
  req.metodo = "GET";
  req.definirCabecalho("Range", "bytes=0-1");
  req.definirCabecalho("Range", "bytes=2-3");
  Resposta res;
  res.corpo = corpo;
  aplicarIntervaloBytes(req, res);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.corpo, corpo);
}
