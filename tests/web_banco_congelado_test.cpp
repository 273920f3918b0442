// The site over a database that hangs: the real `web` program on a private
// MariaDB frozen by SIGSTOP (a stalled SD card: connections stay open and
// nothing answers). Every request must still be answered, with the error its
// route gives when the database fails, while the server stays frozen; pages
// and files are served; the database check says it does not answer; the
// login refuses without a session; and after SIGCONT everything works again.
//
// No reply is timed: the database stays frozen until every request has been
// answered, so an answer at all proves the site gave up by itself (the client
// waits far longer than the site's own limit, set to 3 s here).
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tests/apoio/servidor_proprio.h"
#include "tests/apoio/web_teste.h"

using namespace estacao;
using namespace std::chrono_literals;

namespace {

// Thaws the server however the test ends.
struct Degelo {
  ServidorProprio& s;
  ~Degelo() { s.descongelar(); }
};

std::unique_ptr<httplib::Client> clientePaciente(const WebTeste& web) {
  auto c = web.cliente();
  c->set_read_timeout(90, 0);  // far beyond the site's own limit
  return c;
}

bool bancoResponde(const WebTeste& web) {
  auto r = web.cliente()->Get("/api/estacao/banco");
  if (!r || r->status != 200) return false;
  auto j = nlohmann::json::parse(r->body, nullptr, false);
  return !j.is_discarded() && j.value("banco_disponivel", false);
}

bool bancoFora(const WebTeste& web) {
  auto r = web.cliente()->Get("/api/estacao/banco");
  return r && r->status == 200 && r->body == "{\"banco_disponivel\":false}\n";
}

}  // namespace

TEST(BancoCongelado, OSiteRespondeComErroDesisteSozinhoEVoltaDepoisDoSIGCONT) {
  ServidorProprio servidor;
  ASSERT_GT(servidor.porta(), 0);
  auto banco = servidor.banco();
  banco->sql("INSERT INTO faixas_configuracao VALUES (1, 1, 400, 0, 0), (2, 1, 450, 0, 0)");
  WebTeste web(*banco, {{"WEB_DB_TIMEOUT", "3"}});
  ASSERT_TRUE(web.iniciado()) << web.processo().saidaErro();
  const std::string token = web.entrar();
  ASSERT_FALSE(token.empty());
  const auto sessao = WebTeste::comSessao(token);

  // Several requests at once leave idle connections in the pool: the ones a
  // frozen server holds without a word.
  {
    std::vector<std::thread> ts;
    for (int i = 0; i < 6; ++i) ts.emplace_back([&] { clientePaciente(web)->Get("/api/faixas/listar", sessao); });
    for (auto& t : ts) t.join();
  }
  ASSERT_TRUE(bancoResponde(web));

  ASSERT_TRUE(servidor.congelar());
  Degelo degelo{servidor};

  // More requests than the site has handler threads, every one needing the
  // database, all at once: each is answered, with its route's failure.
  struct Pedido {
    std::string caminho;
    int status;
    std::string corpo;  // "" when only the status is checked
  } pedidos[] = {
      {"/api/faixas/listar", 500, "Erro ao listar faixas_configuracao\n"},
      {"/api/faixas/placa", 500, "Erro ao listar as faixas\n"},
      {"/api/config", 500, ""},
      {"/api/metrics/amostra", 200, "{\"data_hora_janela\":\"Sem registros\",\"nome_arquivo\":\"-\",\"enviado_servidor\":0}\n"},
      {"/api/metrics/passagem", 200, ""},
      {"/api/faixas/passagens?faixa=1", 500, "Erro ao ler as passagens da faixa\n"},
  };
  // 12 at once: more than the 8 handler threads, within the 16 connections one address may hold.
  constexpr int kRodadas = 2;
  struct Resposta {
    bool veio = false;
    int status = 0;
    std::string corpo, erro;
  };
  std::vector<Resposta> respostas(std::size(pedidos) * kRodadas);
  {
    std::vector<std::thread> ts;
    for (size_t i = 0; i < respostas.size(); ++i) {
      ts.emplace_back([&, i] {
        auto r = clientePaciente(web)->Get(pedidos[i % std::size(pedidos)].caminho, sessao);
        if (r) respostas[i] = {true, r->status, r->body, ""};
        else respostas[i].erro = httplib::to_string(r.error());
      });
    }
    // Meanwhile pages and files do not wait behind the database.
    auto pagina = clientePaciente(web)->Get("/faixas", sessao);
    ASSERT_TRUE(pagina);
    EXPECT_EQ(pagina->status, 200);
    auto css = clientePaciente(web)->Get("/static/css/estacao.css");
    ASSERT_TRUE(css);
    EXPECT_EQ(css->status, 200);
    for (auto& t : ts) t.join();
  }
  for (size_t i = 0; i < respostas.size(); ++i) {
    const Pedido& p = pedidos[i % std::size(pedidos)];
    ASSERT_TRUE(respostas[i].veio) << p.caminho << ": " << respostas[i].erro;
    EXPECT_EQ(respostas[i].status, p.status) << p.caminho << " " << respostas[i].corpo;
    if (!p.corpo.empty()) {
      EXPECT_EQ(respostas[i].corpo, p.corpo) << p.caminho;
    }
  }
  // Lanes whose newest passage cannot be read are reported without one.
  auto passagem = nlohmann::json::parse(respostas[4].corpo, nullptr, false);
  ASSERT_TRUE(passagem.is_array() && passagem.size() == 8) << respostas[4].corpo;
  EXPECT_EQ(passagem[0]["data_hora_registro"], "Sem passagens");

  // The database check (for every page's banner, no session needed) says so.
  EXPECT_TRUE(esperarAte([&] { return bancoFora(web); }, 60s));

  // The right password cannot be checked: the failed-login redirect, no session.
  auto login = clientePaciente(web)->Post("/login", "username=admin&password=" + std::string(kSenhaAdminTeste),
                                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  EXPECT_EQ(login->get_header_value("Location"), "/?erro=1");
  EXPECT_FALSE(login->has_header("Set-Cookie"));
  EXPECT_TRUE(bancoFora(web)) << "the login page's question gets the same answer";

  // A save while frozen fails and says so.
  auto gravar = clientePaciente(web)->Post(
      "/api/faixas/gravar-todas", sessao, R"({"faixas":[{"numero_faixa":1,"esta_ativa":1,"distancia_laco_cm":420}]})",
      "application/json");
  ASSERT_TRUE(gravar);
  EXPECT_EQ(gravar->status, 500) << gravar->body;

  // The server is still frozen: everything above was the site giving up.
  EXPECT_NE(web.processo().saidaErro().find("[DB] O banco de dados não respondeu a tempo"), std::string::npos)
      << web.processo().saidaErro();

  ASSERT_TRUE(servidor.descongelar());
  EXPECT_TRUE(esperarAte([&] { return bancoResponde(web); }, 60s)) << web.processo().saidaErro();
  EXPECT_TRUE(esperarAte([&] {
    auto r = web.cliente()->Get("/api/faixas/listar", sessao);
    return r && r->status == 200;
  }, 60s));
  auto lista = web.cliente()->Get("/api/faixas/listar", sessao);
  ASSERT_TRUE(lista);
  EXPECT_EQ(lista->body,
            "[{\"numero_faixa\":1,\"esta_ativa\":1,\"distancia_laco_cm\":400,\"faixa_virtual\":0,\"sentido_fluxo\":0},"
            "{\"numero_faixa\":2,\"esta_ativa\":1,\"distancia_laco_cm\":450,\"faixa_virtual\":0,\"sentido_fluxo\":0}]\n")
      << "the save made while frozen changed nothing";
  EXPECT_FALSE(web.entrar().empty()) << "login works again";
  EXPECT_NE(web.processo().saidaErro().find("[DB] O banco de dados voltou a responder."), std::string::npos);
}
