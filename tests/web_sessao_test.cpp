// Sessions: the in-memory table on a controlled clock, and login, logout and
// the session cookie against the real `web` program.
#include "web/acesso/middleware.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "tests/apoio/texto.h"
#include "tests/apoio/web_teste.h"
#include "web/http/data_http.h"

using namespace estacao;

using namespace std::chrono;

namespace {

const Instante kAgora = system_clock::from_time_t(1797462000);

// Only the offsets from this fixed instant matter in the clock-driven tests below.
bool ehTokenValido(const std::string& t) { return std::regex_match(t, std::regex("[0-9a-f]{64}")); }

}  // namespace

// Each of the 50 calls to nova must add a new entry: a set size of 50 shows no token repeated, and
// a table size of 50 shows none was overwritten.
TEST(TabelaSessoes, TokensSao64HexMinusculosDiferentes) {
  RelogioFixo relogio(kAgora);
  TabelaSessoes tabela(relogio);
  std::set<std::string> vistos;
  for (int i = 0; i < 50; ++i) {
    std::string t = tabela.nova(1, seconds(7200));
    EXPECT_TRUE(ehTokenValido(t)) << t;
    vistos.insert(t);
  }
  EXPECT_EQ(vistos.size(), 50u);
  EXPECT_EQ(tabela.tamanho(), 50u);
}

TEST(TabelaSessoes, VivaAteExpiresAtInclusiveERemovidaLogoDepois) {
  RelogioFixo relogio(kAgora);
  TabelaSessoes tabela(relogio);
  // The lifetime is 7200 s, so the session's end is kAgora + 7200 s; the checks below test both
  // sides of that boundary.
  std::string t = tabela.nova(7, seconds(7200));

  relogio.definir(kAgora + seconds(3600));
  EXPECT_TRUE(tabela.validar(t)) << "using a session does not extend it";
  relogio.definir(kAgora + seconds(7200));
  EXPECT_TRUE(tabela.validar(t)) << "live at exactly ExpiresAt";
  EXPECT_EQ(tabela.tamanho(), 1u);

  // One nanosecond past the end, validar itself removes the entry, which is why the size drops to
  // 0 with no separate sweep.
  relogio.definir(kAgora + seconds(7200) + nanoseconds(1));
  EXPECT_FALSE(tabela.validar(t));
  EXPECT_EQ(tabela.tamanho(), 0u) << "the expired entry is removed when met";
  // At kAgora the token would be inside its lifetime again, so this false result shows the entry
  // was erased rather than just compared against the clock.
  relogio.definir(kAgora);
  EXPECT_FALSE(tabela.validar(t)) << "and stays gone even if the clock goes back";
}

TEST(TabelaSessoes, RevogarEConferenciaExata) {
  RelogioFixo relogio(kAgora);
  TabelaSessoes tabela(relogio);
  std::string a = tabela.nova(1, seconds(7200));
  std::string b = tabela.nova(1, seconds(7200));

  // validar compares tokens exactly: a case-changed copy, a truncated prefix and the empty string
  // are all refused while a is still live.
  std::string maiusculo = a;
  for (auto& c : maiusculo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(tabela.validar(maiusculo));
  EXPECT_FALSE(tabela.validar(a.substr(0, 63)));
  EXPECT_FALSE(tabela.validar(""));

  // a and b belong to the same user id 1, and only a is revoked.
  tabela.revogar(a);
  EXPECT_FALSE(tabela.validar(a));
  EXPECT_TRUE(tabela.validar(b)) << "other sessions of the same user stay live";
  // Revoking an already-removed token or one never issued changes nothing; b is the single entry
  // left.
  tabela.revogar(a);  // absent: no error
  tabela.revogar("desconhecido");
  EXPECT_EQ(tabela.tamanho(), 1u);
}

TEST(TabelaSessoes, UsoConcorrente) {
  // No clock is passed here, and the 60 s lifetime far outlasts each create-validate-revoke cycle.
  TabelaSessoes tabela;
  std::vector<std::thread> threads;
  std::atomic<int> falhas{0};
  for (int i = 0; i < 8; ++i) {
    // i is captured by value so each of the 8 threads uses its own user id; the table and counter
    // are shared by reference.
    threads.emplace_back([&, i] {
      for (int j = 0; j < 200; ++j) {
        std::string t = tabela.nova(i, seconds(60));
        // falhas counts any check that disagrees: a fresh token refused, or a revoked one still
        // accepted.
        if (!tabela.validar(t)) ++falhas;
        tabela.revogar(t);
        if (tabela.validar(t)) ++falhas;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(falhas.load(), 0);
  // A size of 0 means each of the 1600 tokens created was removed by its own revoke.
  EXPECT_EQ(tabela.tamanho(), 0u);
}

TEST(LerCookie, PrimeiroValorValidoEntreOsCabecalhos) {
  struct Caso {
    std::vector<std::string> cabecalhos;
    std::optional<std::string> esperado;
  };
  // The cases cover these rules: the name must match whole, a bare name with no '=' counts as
  // absent, an empty value is present, surrounding quotes are dropped, and the first acceptable
  // value wins within one header and across headers; a value containing a backslash is passed over
  // for a later one.
  const Caso casos[] = {
      {{}, std::nullopt},
      {{"iot_session=abc"}, "abc"},
      {{"a=1; iot_session=abc; b=2"}, "abc"},
      {{"a=1;iot_session=abc"}, "abc"},
      {{"iot_session=\"abc\""}, "abc"},
      {{"iot_session="}, ""},
      {{"xiot_session=abc"}, std::nullopt},
      {{"iot_session"}, std::nullopt},
      {{"a=1", "iot_session=segundo"}, "segundo"},
      {{"iot_session=primeiro; iot_session=segundo"}, "primeiro"},
      {{"iot_session=a\\b; iot_session=bom"}, "bom"},
  };
  for (const auto& c : casos) {
    Requisicao req;
    // Each string is set as a Cookie header in the listed order.
    for (const auto& h : c.cabecalhos) req.definirCabecalho("Cookie", h);
    EXPECT_EQ(lerCookie(req, kCookieSessao), c.esperado) << (c.cabecalhos.empty() ? "" : c.cabecalhos[0]);
  }
}

// ---- against the real program ----

namespace {

class Login : public ::testing::Test {
 protected:
  BancoTeste banco;
  // banco is declared first, so it is built before web, which takes it, and is destroyed after it.
  WebTeste web{banco};

  // If the program failed to start, the test stops and prints the process's stderr.
  void SetUp() override { ASSERT_TRUE(web.iniciado()) << web.processo().saidaErro(); }

  // alvo can carry a query string, which lets tests put fields in the URL as well as in the body.
  httplib::Result entrarCom(const std::string& corpo, const std::string& alvo = "/login") {
    return web.cliente()->Post(alvo.c_str(), corpo, "application/x-www-form-urlencoded");
  }

  // 303 to "/" means the session was refused.
  int statusProtegido(const std::string& token, const std::string& caminho = "/dashboard") {
    auto r = web.cliente()->Get(caminho.c_str(), WebTeste::comSessao(token));
    // -1 stands for no response at all.
    return r ? r->status : -1;
  }

  size_t contarNoLog(const std::string& trecho) {
    return contar(web.processo().saidaErro(), trecho);
  }
};

std::string valorDoCookie(const httplib::Response& r) {
  std::string c = r.get_header_value("Set-Cookie");
  auto igual = c.find('=');
  // The value is the text between the first '=' and the first ';'; for "iot_session=abc; Path=/"
  // that is "abc". With no ';', find returns npos and substr runs to the end.
  return c.substr(igual + 1, c.find(';') - igual - 1);
}

Instante expiresDe(const std::string& cookie) {
  std::smatch m;
  // A missing or unparsable Expires yields the default Instante (the clock's epoch), which fails
  // the range checks that use it.
  if (!std::regex_search(cookie, m, std::regex("Expires=([^;]+)"))) return {};
  return lerDataHTTP(m[1].str()).value_or(Instante{});
}

}  // namespace

TEST_F(Login, SucessoDaCookieDeDuasHorasERedirecionaAoPainel) {
  // antes is floored to whole seconds because an HTTP date carries no fraction; with a login at
  // 10.7 s, antes is 10 s, and an expiry truncated to 7210 s still satisfies the lower bound.
  Instante antes = floor<seconds>(system_clock::now());
  auto r = entrarCom("username=admin&password=" + std::string(kSenhaAdminTeste));
  Instante depois = system_clock::now();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/dashboard");
  EXPECT_EQ(r->get_header_value_count("Set-Cookie"), 1u);
  std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_TRUE(std::regex_match(cookie, std::regex("iot_session=[0-9a-f]{64}; Path=/; "
                                                  "Expires=[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT; "
                                                  "HttpOnly; SameSite=Lax")))
      << cookie;
  Instante expira = expiresDe(cookie);
  EXPECT_GE(expira, antes + seconds(7200));
  EXPECT_LE(expira, depois + seconds(7200));

  std::string token = valorDoCookie(*r);
  // The same token opens /dashboard, and "/" with a live session sends the client on to the
  // dashboard.
  EXPECT_EQ(statusProtegido(token), 200);
  auto raiz = web.cliente()->Get("/", WebTeste::comSessao(token));
  ASSERT_TRUE(raiz);
  EXPECT_EQ(raiz->status, 303);
  EXPECT_EQ(raiz->get_header_value("Location"), "/dashboard");
}

// Every failure is logged with the client's address and the name tried, never
// the password (the back-off against guessing is tested with the other attacks).
TEST_F(Login, FalhasRespondemIgualSemCookieERegistramEnderecoENome) {
  // Five failures: a wrong password, an unknown user, a missing password, an empty body, and
  // quote-laden name and password.
  const std::string corpos[] = {
      "username=admin&password=errada",
      "username=ninguem&password=" + std::string(kSenhaAdminTeste),
      "username=admin",
      "",
      "username=admin' OR '1'='1&password=x' OR '1'='1",
  };
  for (const auto& corpo : corpos) {
    auto r = entrarCom(corpo);
    ASSERT_TRUE(r) << corpo;
    EXPECT_EQ(r->status, 303) << corpo;
    EXPECT_EQ(r->get_header_value("Location"), "/?erro=1") << corpo;
    EXPECT_FALSE(r->has_header("Set-Cookie")) << corpo;
  }
  // The counts are read from the running process's stderr, so they are checked only after all five
  // request lines have appeared.
  ASSERT_TRUE(web.processo().esperarErro("[POST] /login — "));
  EXPECT_TRUE(esperarAte([&] { return contarNoLog("[POST] /login — ") == std::size(corpos); }));
  EXPECT_EQ(contarNoLog("[AUTH] Falha de login de 127.0.0.1 para o usuário "), std::size(corpos));
  // "admin" counts twice, for the first and third bodies; the injection body's name continues past
  // admin, so it does not match the closing quote.
  EXPECT_EQ(contarNoLog("para o usuário \"admin\""), 2u);
  EXPECT_EQ(contarNoLog("para o usuário \"ninguem\""), 1u);
  EXPECT_EQ(contarNoLog("errada"), 0u) << "no password is logged";
  EXPECT_EQ(contarNoLog(kSenhaAdminTeste), 0u) << "no password is logged";
  EXPECT_EQ(contarNoLog("x' OR"), 0u) << "no password is logged";
}

TEST_F(Login, CamposDoCorpoDaConsultaOuMultipart) {
  const std::string senha = kSenhaAdminTeste;
  // Only in the query string of a POST.
  auto r = web.cliente()->Post(("/login?username=admin&password=" + senha).c_str(), "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/dashboard");

  // The body's value comes first.
  r = entrarCom("password=errada", "/login?username=admin&password=" + senha);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/?erro=1");
  r = entrarCom("password=" + senha, "/login?username=admin&password=errada");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/dashboard");

  // A multipart form.
  httplib::MultipartFormDataItems itens = {{"username", "admin", "", ""}, {"password", senha, "", ""}};
  r = web.cliente()->Post("/login", itens);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Location"), "/dashboard");
}

TEST_F(Login, SoPOST) {
  // GET, PUT and DELETE on /login all get the same 405 plain-text reply.
  for (const char* metodo : {"GET", "PUT", "DELETE"}) {
    auto c = web.cliente();
    httplib::Result r = std::string(metodo) == "GET"   ? c->Get("/login")
                        : std::string(metodo) == "PUT" ? c->Put("/login", "username=admin", "application/x-www-form-urlencoded")
                                                       : c->Delete("/login");
    ASSERT_TRUE(r) << metodo;
    EXPECT_EQ(r->status, 405) << metodo;
    EXPECT_EQ(r->body, "Método não suportado\n") << metodo;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; charset=utf-8") << metodo;
  }
}

TEST_F(Login, DuasSessoesDoMesmoUsuarioESaida) {
  std::string a = web.entrar(), b = web.entrar();
  ASSERT_TRUE(ehTokenValido(a));
  ASSERT_TRUE(ehTokenValido(b));
  EXPECT_NE(a, b);

  // The logout cookie's expiry should be an hour before the request; the bounds use the same
  // whole-second flooring as at login. Unlike the login cookie, its pattern has no SameSite
  // attribute.
  Instante antes = floor<seconds>(system_clock::now());
  auto r = web.cliente()->Get("/logout", WebTeste::comSessao(a));
  Instante depois = system_clock::now();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  std::string cookie = r->get_header_value("Set-Cookie");
  EXPECT_TRUE(std::regex_match(cookie, std::regex("iot_session=; Path=/; Expires=[^;]+ GMT; HttpOnly"))) << cookie;
  EXPECT_GE(expiresDe(cookie), antes - seconds(3600));
  EXPECT_LE(expiresDe(cookie), depois - seconds(3600));

  // Only a is refused after logout; b, from the same account, still opens the dashboard.
  EXPECT_EQ(statusProtegido(a), 303);
  EXPECT_EQ(statusProtegido(b), 200) << "the other session stays live";
  EXPECT_TRUE(web.processo().esperarErro("[GET] /logout — ")) << "logout is a logged route";

  // "/" with the revoked cookie is the login page again.
  auto raiz = web.cliente()->Get("/", WebTeste::comSessao(a));
  ASSERT_TRUE(raiz);
  EXPECT_EQ(raiz->status, 200);
  EXPECT_EQ(raiz->body, lerArquivo(caminhoFonte("templates/login.html")));
}

TEST_F(Login, SaidaSemCookieTambemExpiraACookie) {
  // A POST with no cookie is still answered with a redirect and an expiring cookie.
  auto r = web.cliente()->Post("/logout", "", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_TRUE(std::regex_match(r->get_header_value("Set-Cookie"),
                               std::regex("iot_session=; Path=/; Expires=[^;]+ GMT; HttpOnly")));
}

TEST(LoginReinicio, CookiesAnterioresSaoRecusadosAposReiniciar) {
  BancoTeste banco;
  std::string token;
  {
    // The scope ends before segundo starts, so the first program is gone when the second runs
    // against the same database.
    WebTeste primeiro(banco);
    ASSERT_TRUE(primeiro.iniciado()) << primeiro.processo().saidaErro();
    token = primeiro.entrar();
    ASSERT_TRUE(ehTokenValido(token));
    auto r = primeiro.cliente()->Get("/dashboard", WebTeste::comSessao(token));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
  }
  WebTeste segundo(banco);
  ASSERT_TRUE(segundo.iniciado()) << segundo.processo().saidaErro();
  // A token issued by the first program is refused by the second even though both share banco.
  auto r = segundo.cliente()->Get("/dashboard", WebTeste::comSessao(token));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_TRUE(ehTokenValido(segundo.entrar())) << "the seeded account still logs in";
}
