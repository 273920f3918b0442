// The events page and "/api/ocorrencias/busca" and "/api/ocorrencias/tipos"
// through the site's route table in this process: newest first, ten per page,
// filtered by period, kind and delivery; only for a logged-in user.
#include <algorithm>
#include <vector>

#include "tests/web_site_local.h"

using namespace estacao;

namespace {

// One stored event as the fixture made it.
struct Ev {
  // Database id read back after the insert. Listings and tie-breaks are checked against it.
  int id;
  // Text in fixed-width "YYYY-MM-DD HH:MM:SS" form, so plain string comparison orders times
  // correctly for sorting and filtering.
  std::string quando;
  int codigo;
  int enviado;
};

// Returns the description exactly as it should appear in the JSON: a quoted string for the codes
// named here, and null for any other code, such as 999.
std::string descricaoDe(int codigo) {
  switch (codigo) {
    case 2: return "\"Falha no laço indutivo\"";
    case 4: return "\"Porta do gabinete aberta\"";
    case 6: return "\"Falta de energia da rede\"";
    default: return "null";
  }
}

// One event object in the route's field order.
std::string registro(const Ev& e) {
  return "{\"id\":" + std::to_string(e.id) + ",\"data_hora_registro\":\"" + e.quando +
         "\",\"codigo_evento\":" + std::to_string(e.codigo) + ",\"descricao\":" + descricaoDe(e.codigo) +
         ",\"enviado_servidor\":" + std::to_string(e.enviado) + "}";
}

// Expected reply for page numero, counted from 1, with ten events per page. With 37 events, page 3
// covers indices 20 to 29 and has tem_mais true because 37 > 30. Page 4 covers 30 to 36 and has
// tem_mais false. Page 5 starts at index 40 and lists nothing.
std::string pagina(const std::vector<Ev>& todos, size_t numero, bool* temMais = nullptr) {
  std::string s = "[";
  size_t de = (numero - 1) * 10;
  for (size_t i = de; i < std::min(todos.size(), de + 10); ++i) s += (i != de ? "," : "") + registro(todos[i]);
  bool mais = todos.size() > de + 10;
  if (temMais) *temMais = mais;
  return "{\"registros\":" + s + "],\"pagina_atual\":" + std::to_string(numero) +
         ",\"tem_mais\":" + (mais ? "true" : "false") + "}\n";
}

// 37 events over 2024-05-17, every 37 minutes from 00:10, codes cycling 2,
// 4, 6 and 999 (no description), every third delivered; two share the last
// minute so the id breaks the tie. Returned newest first.
std::vector<Ev> povoar(BancoTeste& b) {
  std::vector<Ev> v;
  const int codigos[] = {2, 4, 6, 999};
  for (int i = 0; i < 37; ++i) {
    // Minutes are capped at index 35: 10 + 37 × 35 = 1305, which is 21:45. Events 35 and 36
    // therefore share 21:45, still inside the day.
    int minutos = 10 + 37 * std::min(i, 35);
    char t[32];
    std::snprintf(t, sizeof t, "2024-05-17 %02d:%02d:00", minutos / 60, minutos % 60);
    // The code follows i % 4. Events with i % 3 == 0 are delivered, which gives 13 of 37 (i = 0,
    // 3, …, 36).
    Ev e{0, t, codigos[i % 4], i % 3 == 0 ? 1 : 0};
    b.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro, enviado_servidor) VALUES (" +
          std::to_string(i) + ", " + std::to_string(e.codigo) + ", '" + e.quando + "', " + std::to_string(e.enviado) + ")");
    // The id is read back after each single-row insert, so the largest id is the row just added.
    e.id = std::stoi(b.valor("SELECT MAX(id) FROM eventos_sistema"));
    v.push_back(e);
  }
  // Events outside the day are never listed for it.
  b.sql("INSERT INTO eventos_sistema (codigo_evento, data_hora_registro) VALUES (2, '2024-05-16 23:59:59'), "
        "(2, '2024-05-18 00:00:00')");
  // Newest first by text time. At the shared 21:45 minute, the larger id comes first.
  std::stable_sort(v.begin(), v.end(), [](const Ev& a, const Ev& b) {
    return a.quando != b.quando ? a.quando > b.quando : a.id > b.id;
  });
  return v;
}

// Covers the whole of 2024-05-17 at minute precision. The seeded rows at 23:59:59 the day before
// and at 00:00 the day after fall outside it.
const std::string kDia = "/api/ocorrencias/busca?inicio=2024-05-17T00:00&fim=2024-05-17T23:59";

}  // namespace

TEST(ApiOcorrencias, VaziaSemEventos) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // An empty period still reports page 1 with no further pages.
  EXPECT_TRUE(respondeuJSON(site.get(kDia), "{\"registros\":[],\"pagina_atual\":1,\"tem_mais\":false}\n"));
  // Today, by default, with nothing in it.
  EXPECT_TRUE(respondeuJSON(site.get("/api/ocorrencias/busca"), "{\"registros\":[],\"pagina_atual\":1,\"tem_mais\":false}\n"));
}

TEST(ApiOcorrencias, PaginasMaisRecentesPrimeiro) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  auto todos = povoar(site.banco);
  // The 37 events fill pages of 10, 10, 10 and 7. Page 5 is empty with tem_mais false.
  for (size_t n = 1; n <= 5; ++n) {
    EXPECT_TRUE(respondeuJSON(site.get(kDia + "&pagina=" + std::to_string(n)), pagina(todos, n))) << n;
  }
  // An empty value, zero, a negative, a non-number and a value beyond the 32-bit range are all
  // served as page 1.
  for (const char* ruim : {"", "0", "-1", "abc", "99999999999"}) {
    EXPECT_TRUE(respondeuJSON(site.get(kDia + "&pagina=" + ruim), pagina(todos, 1))) << ruim;
  }
}

TEST(ApiOcorrencias, Filtros) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  auto todos = povoar(site.banco);
  // copy_if keeps the newest-first order, so each filtered list is already in the order the route
  // must use.
  auto filtrar = [&](auto criterio) {
    std::vector<Ev> v;
    std::copy_if(todos.begin(), todos.end(), std::back_inserter(v), criterio);
    return v;
  };
  struct Caso {
    std::string consulta;
    std::vector<Ev> esperados;
  } casos[] = {
      {"&codigo=4", filtrar([](const Ev& e) { return e.codigo == 4; })},
      {"&codigo=999", filtrar([](const Ev& e) { return e.codigo == 999; })},
      {"&codigo=9", {}},
      {"&entrega=pendente", filtrar([](const Ev& e) { return e.enviado == 0; })},
      {"&entrega=enviada", filtrar([](const Ev& e) { return e.enviado == 1; })},
      {"&codigo=2&entrega=enviada", filtrar([](const Ev& e) { return e.codigo == 2 && e.enviado == 1; })},
  };
  for (const auto& c : casos) {
    // Every case except "&codigo=9" must have matches in the fixture. codigo=9 checks for an exact
    // match, since 999 exists and starts with 9.
    ASSERT_FALSE(c.consulta != "&codigo=9" && c.esperados.empty()) << "fixture without matches: " << c.consulta;
    // Only page 1 is compared. Codes 4 and 999 have 9 events each and fit on one page. "pendente"
    // has 24 and "enviada" 13, so both pages report tem_mais true.
    EXPECT_TRUE(respondeuJSON(site.get(kDia + c.consulta), pagina(c.esperados, 1))) << c.consulta;
  }
  // A period within the day: 06:00 to 09:59.
  auto manha = filtrar([](const Ev& e) { return e.quando >= "2024-05-17 06:00:00" && e.quando <= "2024-05-17 09:59:59"; });
  ASSERT_FALSE(manha.empty());
  // The expected set is built by comparing text, taking 06:00:00 through 09:59:59 inclusive.
  EXPECT_TRUE(respondeuJSON(site.get("/api/ocorrencias/busca?inicio=2024-05-17T06:00&fim=2024-05-17T09:59"), pagina(manha, 1)));
  // The events just outside the day belong to the neighbouring days.
  EXPECT_TRUE(respondeuJSON(site.get("/api/ocorrencias/busca?inicio=2024-05-18T00:00&fim=2024-05-18T23:59"),
                            "{\"registros\":[{\"id\":" + site.banco.valor("SELECT MAX(id) FROM eventos_sistema") +
                                ",\"data_hora_registro\":\"2024-05-18 00:00:00\",\"codigo_evento\":2,\"descricao\":"
                                "\"Falha no laço indutivo\",\"enviado_servidor\":0}],\"pagina_atual\":1,\"tem_mais\":false}\n"));
}

TEST(ApiOcorrencias, ParametrosRecusados) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  struct Caso {
    std::string consulta, erro;
  } casos[] = {
      {"?inicio=ontem", "Período inválido: use AAAA-MM-DDTHH:MM."},
      {"?inicio=2024-05-17T00:00&fim=2024-05-17", "Período inválido: use AAAA-MM-DDTHH:MM."},
      {"?fim=2024-05-17T00:00'--", "Período inválido: use AAAA-MM-DDTHH:MM."},
      {"?codigo=x", "Tipo de ocorrência inválido."},
      {"?codigo=-2", "Tipo de ocorrência inválido."},
      {"?entrega=talvez", "Filtro de entrega inválido: use enviada ou pendente."},
  };
  // Each bad value is refused with 400 and its own message, including a fim with trailing text
  // after a valid time and a negative code.
  for (const auto& c : casos) EXPECT_TRUE(respondeuErro(site.get("/api/ocorrencias/busca" + c.consulta), 400, c.erro)) << c.consulta;
}

TEST(ApiOcorrencias, TiposDoDicionario) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  // The expected list is built by the database from dicionario_eventos, ordered by codigo, with
  // JSON_QUOTE escaping each description. The test therefore follows whatever dictionary the
  // schema seeds.
  std::string esperado = site.banco.valor(
      "SELECT CONCAT('{\"tipos\":[', GROUP_CONCAT(CONCAT('{\"codigo\":', codigo, ',\"descricao\":', JSON_QUOTE(descricao), '}') "
      "ORDER BY codigo SEPARATOR ','), ']}') FROM dicionario_eventos");
  EXPECT_TRUE(respondeuJSON(site.get("/api/ocorrencias/tipos"), esperado + "\n"));
  // Confirms that code 2 is seeded with the same text descricaoDe expects.
  EXPECT_NE(esperado.find("\"codigo\":2,\"descricao\":\"Falha no laço indutivo\""), std::string::npos);
}

TEST(ApiOcorrencias, ExigemSessao) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  povoar(site.banco);
  // With the token cleared, the responses below show the requests are treated as having no
  // session.
  site.token.clear();
  for (const char* caminho : {"/ocorrencias", "/api/ocorrencias/busca?inicio=2024-05-17T00:00&fim=2024-05-17T23:59",
                              "/api/ocorrencias/tipos", "/api/envio/saude"}) {
    auto r = site.get(caminho);
    ASSERT_TRUE(r) << caminho;
    // Each path redirects to "/" instead of serving data.
    EXPECT_EQ(r->status, 303) << caminho;
    EXPECT_EQ(r->get_header_value("Location"), "/") << caminho;
    // The seeded events contain "Falha no laço indutivo", so finding "Falha" would mean event data
    // reached an unauthenticated reply.
    EXPECT_EQ(r->body.find("Falha"), std::string::npos) << caminho;
  }
}

TEST(ApiOcorrencias, PaginaNoMenu) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  auto r = site.get("/ocorrencias");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // On its own page the menu entry carries aria-current="page".
  EXPECT_NE(r->body.find("<a href=\"/ocorrencias\" aria-current=\"page\">Ocorrências</a>"), std::string::npos);
  EXPECT_NE(r->body.find("<title>Ocorrências · "), std::string::npos);
  EXPECT_NE(r->body.find("/static/js/ocorrencias.js"), std::string::npos);
  // Every other page links to it, not as the current one.
  auto painel = site.get("/dashboard");
  ASSERT_TRUE(painel);
  // On the dashboard the same entry appears without aria-current.
  EXPECT_NE(painel->body.find("<a href=\"/ocorrencias\">Ocorrências</a>"), std::string::npos);
}

TEST(ApiOcorrencias, LimparOcorrenciasContinuaApagando) {
  // The existing clearing action still empties the list (and records its own event).
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  povoar(site.banco);
  auto r = site.post("/api/sistema", R"({"acao":"limpar_ocorrencias"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  // The period spans enough years that any current clock time falls within it.
  auto lista = site.get("/api/ocorrencias/busca?inicio=2000-01-01T00:00&fim=2099-12-31T23:59");
  ASSERT_TRUE(lista);
  // None of the seeded code-2 events remain. Code 102 is the event the clearing action records.
  EXPECT_EQ(lista->body.find("\"codigo_evento\":2,"), std::string::npos) << lista->body;
  EXPECT_NE(lista->body.find("\"codigo_evento\":102,"), std::string::npos) << lista->body;
}
