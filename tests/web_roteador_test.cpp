/*
 * Tests the HTTP routing layer and its helpers in-process, without sockets: path cleaning, pattern
 * matching, redirects for unclean paths, method filtering, per-route checks split between the
 * request head and the handler, form and query decoding, HTTP dates, and header handling. Most
 * tests build requests with pedido, which fills the method, the target and the path cut before
 * '?'. They route them through roteadorDeTeste, whose handlers echo their own pattern, so the body
 * names the chosen route. The last test calls servirHTTP to show that a route queue the server was
 * not given stops the start.
 */
#include "web/http/roteador.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/web_caminhos_apoio.h"
#include "web/http/data_http.h"
#include "web/http/formulario.h"
#include "web/http/servidor.h"

using namespace estacao;

// Each case pairs an input with its cleaned path. Duplicate slashes collapse and "." segments
// drop. A ".." segment removes the segment before it but never climbs above the root. A trailing
// slash is kept, and names that only contain dots, such as "..." or "..b", stay as they are. For
// example, "/a/b/../" loses "b" and keeps the final slash, giving "/a/".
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
  // The streamed input names the failing case, since the table carries no other label.
  for (const auto& c : casos) EXPECT_EQ(limparCaminho(c.entrada), c.esperado) << "'" << c.entrada << "'";
}

namespace {

// Builds a bare GET with no headers or body. When the target has no '?', find returns npos and
// substr keeps the whole target as the path.
Requisicao pedido(const std::string& alvo) {
  Requisicao req;
  req.metodo = "GET";
  req.alvo = alvo;
  req.caminho = alvo.substr(0, alvo.find('?'));
  return req;
}

// A router whose handlers write their own pattern as the body.
Roteador roteadorDeTeste() {
  Roteador r;
  // Patterns ending in "/" register subtrees; the others match only their exact path. "/" is at
  // once the root and the subtree that catches every unmatched path.
  for (const char* padrao : {"/static/", "/", "/login", "/dashboard", "/api/metrics/device", "/a/b/"}) {
    // Copied into a std::string so each lambda owns its pattern instead of capturing the loop's
    // pointer.
    std::string nome = padrao;
    r.registrar(padrao, [nome](const Requisicao&, Resposta& res) {
      res.corpo = nome;
      // The X-Padrao header lets the redirect test prove that no handler ran.
      res.definirCabecalho("X-Padrao", nome);
    });
  }
  return r;
}

}  // namespace

// Exact patterns beat subtrees, the query is ignored, and matching is case-sensitive. Among
// subtrees the longest prefix wins: "/a/b/c" goes to "/a/b/", while "/a/bc" fits only "/".
// "/dashboard/" falls to "/" because "/dashboard" matches its exact path only.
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
    Resposta res;
    r.atender(pedido(c.alvo), res);
    EXPECT_EQ(res.corpo, c.padrao) << c.alvo;
    // None of these targets is unclean or a bare subtree name, so none may produce a redirect.
    EXPECT_FALSE(res.temCabecalho("Location")) << c.alvo;
  }
}

// caminhosSujosE adds shared cases to these pairs. Each target must get a 301 whose Location is
// the cleaned path, percent-encoded. "/static" and "/a/b" name registered subtrees without their
// slash, so they redirect to the slash form and keep the query, as "/static?v=2" becomes
// "/static/?v=2". In the CR LF case the control bytes come out escaped as %0D%0A, so they cannot
// end the header line.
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
    Resposta res;
    r.atender(pedido(c.alvo), res);
    EXPECT_EQ(res.status, 301) << c.alvo;
    EXPECT_EQ(res.cabecalho("Location"), c.destino) << c.alvo;
    // Every handler in roteadorDeTeste sets X-Padrao, so its absence shows that the redirect
    // answered before any route ran.
    EXPECT_FALSE(res.temCabecalho("X-Padrao")) << "no handler ran for " << c.alvo;
  }
}

// With no "/" registered, nothing catches an unmatched path, so the router writes the fixed 404
// body itself.
TEST(Roteador, SemPadraoParaOCaminhoResponde404) {
  Roteador r;
  r.registrar("/login", [](const Requisicao&, Resposta& res) { res.corpo = "login"; });
  Resposta res;
  r.atender(pedido("/outro"), res);
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.corpo, "404 page not found\n");
}

// A route that names its methods answers any other with 405, byte for byte
// the reply its handler used to write, inside the router's wrapper (so the
// request log still shows it), and never runs the handler.
TEST(Roteador, MetodoForaDaRotaResponde405DentroDoEnvoltorio) {
  // Filled by the wrapper after each wrapped call, as "METHOD status" in call order, and compared
  // at the end with the cases expected to pass through it.
  std::vector<std::string> envolvidos;
  // The constructor takes a function that wraps each Tratador. This wrapper runs the inner handler
  // first and then records the final status, so a 405 written inside it shows up too.
  Roteador r([&envolvidos](Tratador proximo) {
    return Tratador([&envolvidos, proximo](const Requisicao& req, Resposta& res) {
      proximo(req, res);
      envolvidos.push_back(req.metodo + " " + std::to_string(res.status));
    });
  });
  int chamadas = 0;
  // The method list holds exact strings. A lowercase "get" is refused like PUT or DELETE, and HEAD
  // is refused because only GET and POST are named.
  r.registrar({"/api/config", {"GET", "POST"}, [&chamadas](const Requisicao&, Resposta& res) {
                 ++chamadas;
                 res.status = 200;
               }, {}, FilaRota::geral, true, true});
  r.registrar({"/livre", {}, [&chamadas](const Requisicao&, Resposta& res) {
                 ++chamadas;
                 res.status = 200;
               }, {}, FilaRota::geral, true, false});
  struct Caso {
    const char* metodo;
    const char* caminho;
    int status;
  };
  // "/livre" names no methods, so a PATCH reaches its handler. Its last flag is false, unlike
  // "/api/config", and no entry for it may appear in envolvidos.
  const Caso casos[] = {
      {"GET", "/api/config", 200},   {"POST", "/api/config", 200},  {"PUT", "/api/config", 405},
      {"HEAD", "/api/config", 405},  {"DELETE", "/api/config", 405}, {"get", "/api/config", 405},
      {"PATCH", "/livre", 200},  // no methods named: any goes, and no wrapper asked for
  };
  int esperadas = 0;
  std::vector<std::string> esperadosEnvolvidos;
  for (const auto& c : casos) {
    Requisicao req = pedido(c.caminho);
    req.metodo = c.metodo;
    Resposta res;
    r.atender(req, res);
    EXPECT_EQ(res.status, c.status) << c.metodo << " " << c.caminho;
    // A refused method must get a plain-text reply with nosniff and no Allow header.
    if (c.status == 405) {
      EXPECT_EQ(res.corpo, "Método não suportado\n") << c.metodo;
      EXPECT_EQ(res.cabecalho("Content-Type"), "text/plain; charset=utf-8") << c.metodo;
      EXPECT_EQ(res.cabecalho("X-Content-Type-Options"), "nosniff") << c.metodo;
      EXPECT_FALSE(res.temCabecalho("Allow")) << c.metodo;
    } else {
      // Only cases that are not refused count as handler calls, because a 405 must never run the
      // handler.
      ++esperadas;
    }
    // Only /api/config cases are expected in the wrapper's record, 405s included.
    if (std::string(c.caminho) == "/api/config") esperadosEnvolvidos.push_back(std::string(c.metodo) + " " + std::to_string(c.status));
  }
  EXPECT_EQ(chamadas, esperadas);
  EXPECT_EQ(envolvidos, esperadosEnvolvidos);
}

// A route's checks are declared once: they run in order on the head (the
// first refusal answers, the rest do not run), and the reading ones run again
// just before the handler, so that what changed while the body came in (a
// session ended) still refuses; a check that takes a place runs on the head
// only.
TEST(Roteador, VerificacoesDeclaradasUmaVezRodamNoCabecalhoEAntesDoTratador) {
  // Flipped between antesDoCorpo and atender in the third block, to stand for a session that ends
  // while the body arrives.
  bool sessaoViva = true;
  std::vector<std::string> rastro;
  int reservas = 0;
  // verificar wraps a check that only reads the request. Returning true means the check answered
  // and the request stops there; false lets it pass. This one answers 303 once the session is
  // gone.
  auto sessao = verificar([&](const Requisicao&, Resposta& res) {
    rastro.push_back("sessao");
    if (sessaoViva) return false;
    res.status = 303;
    return true;
  });
  // Answers 415 unless Content-Type is exactly application/json. The second block leaves the
  // header out to trigger it.
  auto tipo = verificar([&](const Requisicao& req, Resposta& res) {
    rastro.push_back("tipo");
    if (req.cabecalho("Content-Type") == "application/json") return false;
    res.status = 415;
    return true;
  });
  // reservar gets a mutable Requisicao and stores a token in req.vaga. It always passes. The
  // reservas counter shows that it runs once per request.
  auto vaga = reservar([&](Requisicao& req, Resposta&) {
    rastro.push_back("vaga");
    ++reservas;
    req.vaga = std::make_shared<int>(1);
    return false;
  });
  int chamadas = 0;
  Roteador r;
  // The checks run in the order listed: sessao, tipo, vaga.
  r.registrar({"/api/x", {"POST"}, [&](const Requisicao&, Resposta& res) {
                 ++chamadas;
                 res.status = 200;
               }, {sessao, tipo, vaga}, FilaRota::geral, true, false});

  // Each block needs its own request, and so its own reservation. This builder adds the JSON
  // Content-Type, so tipo passes.
  auto novo = [] {
    Requisicao req = pedido("/api/x");
    req.metodo = "POST";
    req.definirCabecalho("Content-Type", "application/json");
    return req;
  };
  {  // all pass: head, then the reading checks again, then the handler
    Requisicao req = novo();
    Resposta res;
    // False means that no check answered on the head, so the request may go on to read its body.
    ASSERT_FALSE(r.antesDoCorpo(req, res));
    r.atender(req, res);
    EXPECT_EQ(res.status, 200);
    // The head runs all three checks. atender then runs only the reading ones, sessao and tipo,
    // again, so vaga takes no second place.
    EXPECT_EQ(rastro, (std::vector<std::string>{"sessao", "tipo", "vaga", "sessao", "tipo"}));
    EXPECT_EQ(reservas, 1);
    EXPECT_EQ(chamadas, 1);
  }
  rastro.clear();
  {  // the first refusal on the head answers; later checks do not run
    // Without Content-Type, sessao passes and tipo answers 415 with true, so vaga never runs and
    // no place is taken.
    Requisicao req = pedido("/api/x");
    req.metodo = "POST";
    Resposta res;
    EXPECT_TRUE(r.antesDoCorpo(req, res));
    EXPECT_EQ(res.status, 415);
    EXPECT_EQ(rastro, (std::vector<std::string>{"sessao", "tipo"}));
  }
  rastro.clear();
  {  // the session ends while the body comes in: refused before the handler
    Requisicao req = novo();
    Resposta res;
    ASSERT_FALSE(r.antesDoCorpo(req, res));
    // The head passed and reservas is now 2. Ending the session here makes sessao answer 303 on
    // the rerun inside atender, so chamadas stays at 1.
    sessaoViva = false;
    r.atender(req, res);
    EXPECT_EQ(res.status, 303);
    EXPECT_EQ(chamadas, 1);
    EXPECT_EQ(reservas, 2);
  }
}

// The input covers '+' as a space, percent escapes, an empty value, a key without '=', a bad
// escape, a ';' inside a value, empty pairs, a repeated key and UTF-8 escapes. In formulario mode
// the expected result has no "x" or "y" pair and no empty pairs. A key without '=' gets an empty
// value, and the duplicate keys stay in their order.
TEST(Formulario, CamposCodificadosNaURL) {
  auto campos = lerParesURL("username=admin&password=a+b%21%3D&vazio=&sem&x=%zz&y=1;2&&username=outro&%C3%A7=%C3%A3",
                            LeituraURL::formulario);
  CamposFormulario esperado = {
      {"username", "admin"}, {"password", "a b!="}, {"vazio", ""}, {"sem", ""}, {"username", "outro"}, {"ç", "ã"},
  };
  EXPECT_EQ(campos, esperado);
  // valorFormulario returns the first value of a repeated key, and "" for a key that is absent.
  EXPECT_EQ(valorFormulario(campos, "username"), "admin");
  EXPECT_EQ(valorFormulario(campos, "ausente"), "");
}

// Fields are taken from the URL-encoded body first, then the query, then the non-file multipart
// parts. password comes from the body over the query, and username from the query over the
// multipart part. extra exists only in multipart, and a part with a filename is left out.
TEST(Formulario, CorpoDepoisConsultaDepoisMultipart) {
  Requisicao req = pedido("/login?password=daconsulta&username=consulta");
  req.metodo = "POST";
  req.definirCabecalho("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  req.corpo = "password=docorpo";
  req.partes.push_back({"username", "multipart", "", ""});
  req.partes.push_back({"extra", "sim", "", ""});
  req.partes.push_back({"arquivo", "conteudo", "a.txt", "text/plain"});
  auto campos = lerFormulario(req);
  EXPECT_EQ(valorFormulario(campos, "password"), "docorpo");
  EXPECT_EQ(valorFormulario(campos, "username"), "consulta");
  EXPECT_EQ(valorFormulario(campos, "extra"), "sim");
  EXPECT_EQ(valorFormulario(campos, "arquivo"), "") << "a file part is not a field";

  // A body that is not URL-encoded, or a method that carries no form, is not read.
  req.cabecalhos.erase("Content-Type");
  // With a JSON Content-Type the body is not parsed, so password falls back to the query's value.
  req.definirCabecalho("Content-Type", "application/json");
  EXPECT_EQ(valorFormulario(lerFormulario(req), "password"), "daconsulta");
  // A GET's body is not read even when it carries the form Content-Type, so "a" is the query's 1,
  // not the body's 2.
  Requisicao get = pedido("/login?a=1");
  get.definirCabecalho("Content-Type", "application/x-www-form-urlencoded");
  get.corpo = "a=2";
  EXPECT_EQ(valorFormulario(lerFormulario(get), "a"), "1");
}

// textoDataHTTP writes the fixed GMT form and drops the sub-second part: 999 ms later still prints
// :00. lerDataHTTP accepts three forms: the fixed one, the one with a weekday name and a two-digit
// year, and the asctime-like one. All three give the same instant. An empty string, a non-date, a
// date without a zone and trailing text are rejected.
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

// parametro returns the first value of a repeated name. It decodes '+' and percent escapes, keeps
// a bad escape as written and turns a %u escape into UTF-8. A bare name gives "", and a pair with
// an empty name is passed over.
TEST(Requisicao, ParametrosDaConsultaECabecalhosSemCaixa) {
  struct Caso {
    const char* alvo;
    const char* nome;
    const char* esperado;
  };
  const Caso casos[] = {
      {"/x?pagina=2", "pagina", "2"},
      {"/x?pagina=2&pagina=3", "pagina", "2"},      // the first value counts
      {"/x?inicio=2026-12-16T10%3A00", "inicio", "2026-12-16T10:00"},
      {"/x?a=b+c%21", "a", "b c!"},
      {"/x?a=%zz", "a", "%zz"},                   // a bad escape stays as written
      {"/x?a=%u00e7", "a", "\xc3\xa7"},
      {"/x?a=1=2", "a", "2"},
      {"/x?=1&a", "a", ""},
      {"/x?&&a=1", "a", "1"},
      {"/x", "a", ""},
      {"/x?b=1", "a", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(pedido(c.alvo).parametro(c.nome), c.esperado) << c.alvo;

  // consulta returns the query with its leading '?', or "" when there is none.
  Requisicao req = pedido("/x?y=1");
  EXPECT_EQ(req.consulta(), "?y=1");
  EXPECT_EQ(pedido("/x").consulta(), "");
  // On a request, names match without regard to case. Setting "Cookie" and then "cookie" keeps
  // both values, which are read by index; index 2 is past the end and gives "".
  req.definirCabecalho("Cookie", "a=1");
  req.definirCabecalho("cookie", "b=2");
  EXPECT_TRUE(req.temCabecalho("COOKIE"));
  EXPECT_EQ(req.contarCabecalhos("Cookie"), 2u);
  EXPECT_EQ(req.cabecalho("Cookie", 1), "b=2");
  EXPECT_EQ(req.cabecalho("Cookie", 2), "");

  // On a response, definirConteudo replaces the earlier Content-Type, which is then stored under
  // its lowercase name. acrescentarCabecalho keeps both Set-Cookie values, and the status stays 0.
  Resposta res;
  res.definirCabecalho("Content-Type", "text/plain");
  res.acrescentarCabecalho("Set-Cookie", "a=1");
  res.acrescentarCabecalho("Set-Cookie", "b=2");
  res.definirConteudo("{}", "application/json");
  EXPECT_EQ(res.cabecalhos.count("content-type"), 1u);
  EXPECT_EQ(res.tipoConteudo(), "application/json");
  EXPECT_EQ(res.cabecalhos.count("Set-Cookie"), 2u);
  EXPECT_EQ(res.status, 0) << "status left for the server to choose";
}

// A route waits in the queue it names: the core's two, or one the site
// declares to the server; a name the server was not given stops the start
// before anything listens, rather than running those routes in another queue.
TEST(FilaDasRotas, NomeadaPelaRotaEDeclaradaAoServidor) {
  // A queue declared by the site, next to the core's geral and leve.
  constexpr FilaRota lenta{"lenta"};
  Roteador r;
  auto nada = [](const Requisicao&, Resposta& res) { res.status = 200; };
  r.registrar({"/a", {}, nada, {}, FilaRota::geral, true, false});
  r.registrar({"/b", {}, nada, {}, lenta, true, false});
  r.registrar({"/c/", {}, nada, {}, lenta, true, false});
  r.registrar({"/d", {}, nada, {}, FilaRota::leve, true, false});
  // filas lists each distinct queue once: four routes give three queues, in no checked order.
  const std::vector<FilaRota> esperadas{FilaRota::geral, lenta, FilaRota::leve};
  auto filas = r.filas();
  ASSERT_EQ(filas.size(), 3u);
  for (FilaRota f : esperadas) EXPECT_NE(std::find(filas.begin(), filas.end(), f), filas.end()) << f.nome;

  struct Caso {
    const char* caminho;
    FilaRota fila;
  };
  // The lookup uses caminho as given. "/c/x" falls into the "/c/" subtree, while an unmatched path
  // and an unclean one both get the leve queue.
  for (const Caso& c : {Caso{"/a", FilaRota::geral}, Caso{"/b", lenta}, Caso{"/c/x", lenta},
                        Caso{"/d", FilaRota::leve}, Caso{"/nenhuma", FilaRota::leve}, Caso{"/a/../b", FilaRota::leve}}) {
    Requisicao req;
    req.metodo = "GET";
    req.caminho = c.caminho;
    EXPECT_EQ(r.fila(req).nome, c.fila.nome) << c.caminho;
  }

  // The default LimitesServidor declares no "lenta" queue, so servirHTTP returns this error
  // instead of serving.
  Erro erro = servirHTTP(r, "0", LimitesServidor{});
  EXPECT_EQ(erro.texto, "fila de rota não declarada: lenta");
}
