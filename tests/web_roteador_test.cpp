#include "web/roteador.h"

#include <gtest/gtest.h>

#include "tests/web_caminhos_apoio.h"
#include "web/data_http.h"
#include "web/formulario.h"

TEST(LimparCaminho, ComoOPadraoDosRoteadores) {
  struct Caso {
    const char* entrada;
    const char* esperado;
  };
  const Caso casos[] = {
      {"", "/"},
      {"/", "/"},
      {"//", "/"},
      {"/a", "/a"},
      {"a", "/a"},
      {"/a/", "/a/"},
      {"//x", "/x"},
      {"/a//b", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/..", "/"},
      {"/../../x", "/x"},
      {"/static/css/../js/x.js", "/static/js/x.js"},
      {"/dashboard/.", "/dashboard"},
      {"/./", "/"},
      {"/...", "/..."},
      {"/a/..b", "/a/..b"},
  };
  for (const auto& c : casos) EXPECT_EQ(limparCaminho(c.entrada), c.esperado) << "'" << c.entrada << "'";
}

namespace {

httplib::Request pedido(const std::string& alvo) {
  httplib::Request req;
  req.method = "GET";
  req.target = alvo;
  req.path = alvo.substr(0, alvo.find('?'));
  return req;
}

// A router whose handlers write their own pattern as the body.
Roteador roteadorDeTeste() {
  Roteador r;
  for (const char* padrao : {"/static/", "/", "/login", "/dashboard", "/api/metrics/device", "/a/b/"}) {
    std::string nome = padrao;
    r.registrar(padrao, [nome](const httplib::Request&, httplib::Response& res) {
      res.body = nome;
      res.set_header("X-Padrao", nome);
    });
  }
  return r;
}

}  // namespace

TEST(Roteador, CaminhoExatoSubarvoreOuRaiz) {
  Roteador r = roteadorDeTeste();
  struct Caso {
    const char* alvo;
    const char* padrao;
  };
  const Caso casos[] = {
      {"/", "/"},
      {"/login", "/login"},
      {"/login?x=1", "/login"},
      {"/dashboard", "/dashboard"},
      {"/dashboard/", "/"},  // a trailing slash is another path
      {"/Dashboard", "/"},
      {"/dashboardx", "/"},
      {"/api/metrics/device", "/api/metrics/device"},
      {"/api/metrics", "/"},
      {"/xyz", "/"},
      {"/static/", "/static/"},
      {"/static/css/estacao.css", "/static/"},
      {"/staticx", "/"},
      {"/a/b/c", "/a/b/"},  // the longest subtree wins over "/"
      {"/a/bc", "/"},
  };
  for (const auto& c : casos) {
    httplib::Response res;
    r.atender(pedido(c.alvo), res);
    EXPECT_EQ(res.body, c.padrao) << c.alvo;
    EXPECT_FALSE(res.has_header("Location")) << c.alvo;
  }
}

TEST(Roteador, RedirecionaCaminhosSujosENomesDeSubarvore) {
  Roteador r = roteadorDeTeste();
  const auto casos = caminhosSujosE({
      {"/static?v=2", "/static/?v=2"},
      {"/a/b", "/a/b/"},
      {"/x/../static", "/static/"},
      {"/dashboard/.", "/dashboard"},
      {"/./login", "/login"},
      {"/a b/../c d", "/c%20d"},        // encoded in the Location header
      {"/x\r\nSet-Cookie: a=b/./", "/x%0D%0ASet-Cookie:%20a=b/"},
  });
  for (const auto& c : casos) {
    httplib::Response res;
    r.atender(pedido(c.alvo), res);
    EXPECT_EQ(res.status, 301) << c.alvo;
    EXPECT_EQ(res.get_header_value("Location"), c.destino) << c.alvo;
    EXPECT_FALSE(res.has_header("X-Padrao")) << "no handler ran for " << c.alvo;
  }
}

TEST(Roteador, SemPadraoParaOCaminhoResponde404) {
  Roteador r;
  r.registrar("/login", [](const httplib::Request&, httplib::Response& res) { res.body = "login"; });
  httplib::Response res;
  r.atender(pedido("/outro"), res);
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found\n");
}

TEST(Formulario, CamposCodificadosNaURL) {
  auto campos = lerCamposURL("username=admin&password=a+b%21%3D&vazio=&sem&x=%zz&y=1;2&&username=outro&%C3%A7=%C3%A3");
  CamposFormulario esperado = {
      {"username", "admin"}, {"password", "a b!="}, {"vazio", ""}, {"sem", ""}, {"username", "outro"}, {"ç", "ã"},
  };
  EXPECT_EQ(campos, esperado);
  EXPECT_EQ(valorFormulario(campos, "username"), "admin");
  EXPECT_EQ(valorFormulario(campos, "ausente"), "");
}

TEST(Formulario, CorpoDepoisConsultaDepoisMultipart) {
  httplib::Request req = pedido("/login?password=daconsulta&username=consulta");
  req.method = "POST";
  req.set_header("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  req.body = "password=docorpo";
  req.files.insert({"username", httplib::MultipartFormData{"username", "multipart", "", ""}});
  req.files.insert({"extra", httplib::MultipartFormData{"extra", "sim", "", ""}});
  req.files.insert({"arquivo", httplib::MultipartFormData{"arquivo", "conteudo", "a.txt", "text/plain"}});
  auto campos = lerFormulario(req);
  EXPECT_EQ(valorFormulario(campos, "password"), "docorpo");
  EXPECT_EQ(valorFormulario(campos, "username"), "consulta");
  EXPECT_EQ(valorFormulario(campos, "extra"), "sim");
  EXPECT_EQ(valorFormulario(campos, "arquivo"), "") << "a file part is not a field";

  // A body that is not URL-encoded, or a method that carries no form, is not read.
  req.headers.erase("Content-Type");
  req.set_header("Content-Type", "application/json");
  EXPECT_EQ(valorFormulario(lerFormulario(req), "password"), "daconsulta");
  httplib::Request get = pedido("/login?a=1");
  get.set_header("Content-Type", "application/x-www-form-urlencoded");
  get.body = "a=2";
  EXPECT_EQ(valorFormulario(lerFormulario(get), "a"), "1");
}

TEST(DataHTTP, FormatoFixoEmGMTELeituraDasTresFormas) {
  Instante t = std::chrono::system_clock::from_time_t(1797462000);  // 2026-12-16 23:00:00 UTC
  EXPECT_EQ(textoDataHTTP(t), "Wed, 16 Dec 2026 23:00:00 GMT");
  EXPECT_EQ(textoDataHTTP(t + std::chrono::milliseconds(999)), "Wed, 16 Dec 2026 23:00:00 GMT");
  EXPECT_EQ(textoDataHTTP(std::chrono::system_clock::from_time_t(0)), "Thu, 01 Jan 1970 00:00:00 GMT");
  for (const char* texto : {"Wed, 16 Dec 2026 23:00:00 GMT", "Wednesday, 16-Dec-26 23:00:00 GMT", "Wed Dec 16 23:00:00 2026"}) {
    auto lido = lerDataHTTP(texto);
    ASSERT_TRUE(lido) << texto;
    EXPECT_EQ(*lido, t) << texto;
  }
  for (const char* texto : {"", "ontem", "Wed, 16 Dec 2026 23:00:00", "Wed, 16 Dec 2026 23:00:00 GMT lixo"}) {
    EXPECT_FALSE(lerDataHTTP(texto)) << texto;
  }
}
