// The site's requests to the uploader (`pedidos_central`): a test of the link
// against a real central peer on loopback that accepts, fails, hangs or is
// not there; delivering the pending items now; requests left too long; and
// the one-run-per-job rule shared with the schedule.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/par_http.h"
#include "tests/apoio/par_mudo.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"
#include "tests/uploader_apoio.h"
#include "uploader/agenda.h"
#include "uploader/cliente_api.h"
#include "uploader/contexto.h"
#include "uploader/pedidos_central.h"
#include "uploader/sincronizacao.h"

using namespace estacao;

namespace {

class PedidosCentral : public ::testing::Test {
 protected:
  void SetUp() override {
    db.sql(sqlTabelasWeb());
    db.sql("UPDATE configuracoes_sistema SET id_equipamento = 7");
    ctx.vez = &vez;
    central(par.porta());
  }
  void TearDown() override { definirLimiteRequisicao(kLimiteRequisicao); }

  void central(int porta) {
    db.sql("DELETE FROM networks");
    db.sql("INSERT INTO networks (cdn_central) VALUES ('127.0.0.1:" + std::to_string(porta) + "/api')");
  }
  long long pedir(const std::string& acao) {
    db.sql("INSERT INTO pedidos_central (acao) VALUES ('" + acao + "')");
    return std::stoll(db.valor("SELECT MAX(id) FROM pedidos_central"));
  }
  // The request's outcome once the uploader has written it; fails the test
  // when it does not within the bound.
  nlohmann::json resultado(long long id) {
    const std::string onde = " FROM pedidos_central WHERE id = " + std::to_string(id);
    bool pronto = esperarAte([&] { return db.valor("SELECT concluido_em IS NOT NULL" + onde) == "1"; },
                             std::chrono::seconds(60));
    EXPECT_TRUE(pronto) << "pedido " << id << " sem resultado";
    if (!pronto) return nullptr;
    return nlohmann::json::parse(db.valor("SELECT resultado" + onde));
  }

  BancoTeste db;
  ParHttp par;
  DiretorioTemporario dir;
  RelogioFixo relogio{instanteLocal(2025, 3, 5, 10, 0, 0)};
  VezTarefas vez;
  ContextoUploader ctx{ConfiguracaoUploader{.chaveAPI = "chave", .diretorioAmostras = dir.caminho().string()}, db.banco(),
                       Plataforma{.relogio = relogio}};
  CapturaErro log;
};

TEST_F(PedidosCentral, TesteDaConexaoComCentralQueAceitaFalhaTravaOuNaoExiste) {
  ParMudo mudo;
  ReservaPorta fechada;  // held, never listened on
  definirLimiteRequisicao(std::chrono::milliseconds(1500));
  struct Caso {
    const char* nome;
    int porta;
    RespostaPar resposta;
    bool sucesso;
    nlohmann::json status;  // status_http
    const char* erro;       // part of "erro" ("" for null)
  } casos[] = {
      {"central aceita", par.porta(), {200, ""}, true, 200, ""},
      {"central aceita com 201", par.porta(), {201, ""}, true, 201, ""},
      {"central com erro", par.porta(), {500, "fora do ar"}, false, 500, "API retornou erro 500: fora do ar"},
      {"central que não responde", mudo.porta(), {}, false, nullptr, "timed out"},
      {"porta sem servidor", fechada.porta(), {}, false, nullptr, "onnect"},
  };
  size_t postsAntes = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    central(c.porta);
    par.responder([r = c.resposta](const Pedido&) { return r; });
    VigiaPedidos vigia(ctx);
    long long id = pedir("testar");
    EXPECT_EQ(vigia.examinar(), 1);
    auto r = resultado(id);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(r["acao"], "testar");
    EXPECT_EQ(r["sucesso"], c.sucesso);
    EXPECT_EQ(r["status_http"], c.status);
    EXPECT_TRUE(r["duracao_ms"].is_number_integer() && r["duracao_ms"] >= 0) << r.dump();
    EXPECT_EQ(r["url"], "http://127.0.0.1:" + std::to_string(c.porta) + "/api/api/status");
    if (*c.erro) {
      ASSERT_TRUE(r["erro"].is_string()) << r.dump();
      EXPECT_NE(r["erro"].get<std::string>().find(c.erro), std::string::npos) << r.dump();
    } else {
      EXPECT_TRUE(r["erro"].is_null()) << r.dump();
    }
    // The status went out as the schedule sends it, and the delivery health
    // says what the test saw.
    if (c.porta == par.porta()) {
      auto pedidos = par.pedidos();
      ASSERT_EQ(pedidos.size(), postsAntes + 1);
      EXPECT_EQ(pedidos.back().alvo, "/api/api/status");
      EXPECT_EQ(pedidos.back().corpo, "{\"id\":7,\"bateria\":0,\"fonte\":0}");
      EXPECT_EQ(pedidos.back().cabecalho("X-API-Key"), "chave");
      postsAntes = pedidos.size();
    }
    EXPECT_EQ(db.valor("SELECT falhou FROM saude_envio WHERE tarefa = 'status'"), c.sucesso ? "0" : "1");
    EXPECT_EQ(db.valor("SELECT atendido_em IS NOT NULL FROM pedidos_central WHERE id = " + std::to_string(id)), "1");
  }
}

TEST_F(PedidosCentral, EnviarPendenciasAgora) {
  for (int codigo : {2, 4}) {
    db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (1, " + std::to_string(codigo) + ")");
  }
  escreverArquivo(dir.caminho() / "a.json", "{\"id\": 7}");
  db.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('a.json', '2025-03-05 10:00:00')");

  // The central server refuses: everything stays pending, and the error says why.
  par.responder([](const Pedido&) { return RespostaPar{500, "fora do ar"}; });
  VigiaPedidos vigia(ctx);
  long long id = pedir("enviar");
  EXPECT_EQ(vigia.examinar(), 1);
  auto r = resultado(id);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["sucesso"], false);
  EXPECT_EQ(r["eventos"]["pendentes_antes"], 2);
  EXPECT_EQ(r["eventos"]["pendentes_depois"], 2);
  EXPECT_EQ(r["eventos"]["erro"], "API retornou erro 500: fora do ar");
  EXPECT_EQ(r["amostras"]["pendentes_antes"], 1);
  EXPECT_EQ(r["amostras"]["pendentes_depois"], 1);

  // It accepts: everything goes now, without waiting for the schedule.
  par.responder([](const Pedido&) { return RespostaPar{200, ""}; });
  id = pedir("enviar");
  EXPECT_EQ(vigia.examinar(), 1);
  r = resultado(id);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["sucesso"], true) << r.dump();
  EXPECT_EQ(r["eventos"]["pendentes_depois"], 0);
  EXPECT_TRUE(r["eventos"]["erro"].is_null());
  EXPECT_EQ(r["amostras"]["pendentes_depois"], 0);
  EXPECT_EQ(db.valor("SELECT SUM(enviado_servidor) FROM eventos_sistema"), "2");
  EXPECT_EQ(db.valor("SELECT enviado_servidor FROM amostras_geradas"), "1");
}

TEST_F(PedidosCentral, PedidoAntigoExpiraSemAgirEDesconhecidoEhRespondido) {
  db.sql("INSERT INTO pedidos_central (acao, pedido_em) VALUES ('testar', NOW() - INTERVAL 2 MINUTE)");
  long long desconhecido = pedir("formatar");
  VigiaPedidos vigia(ctx);
  EXPECT_EQ(vigia.examinar(), 1);  // only the unknown one is taken
  auto r = resultado(desconhecido);
  EXPECT_EQ(r["sucesso"], false);
  EXPECT_EQ(r["erro"], "ação desconhecida");
  EXPECT_EQ(db.valor("SELECT resultado FROM pedidos_central WHERE acao = 'testar'"), "{\"expirado\":true}");
  EXPECT_TRUE(par.pedidos().empty());
  // A later look finds nothing left to take.
  EXPECT_EQ(vigia.examinar(), 0);
}

TEST_F(PedidosCentral, EnvioEsperaARodadaAgendadaEmAndamento) {
  db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (1, 2)");
  par.responder([](const Pedido&) { return RespostaPar{200, ""}; });
  // A scheduled run of the events job is going on: the request's run must
  // not start beside it (both would post the same rows).
  auto eventos = vez.de(enviarEventos);
  *eventos = true;
  VigiaPedidos vigia(ctx);
  long long id = pedir("enviar");
  EXPECT_EQ(vigia.examinar(), 1);
  // A second request of the same kind waits for the first, not beside it.
  long long segundo = pedir("enviar");
  EXPECT_EQ(vigia.examinar(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(par.pedidos().empty());
  EXPECT_EQ(db.valor("SELECT concluido_em IS NULL FROM pedidos_central WHERE id = " + std::to_string(id)), "1");
  *eventos = false;  // the scheduled run ends
  auto r = resultado(id);
  EXPECT_EQ(r["eventos"]["pendentes_depois"], 0);
  EXPECT_EQ(par.pedidos().size(), 1u);
  EXPECT_TRUE(esperarAte([&] { return vigia.examinar() == 1; }));
  EXPECT_EQ(resultado(segundo)["eventos"]["pendentes_antes"], 0);
}

TEST_F(PedidosCentral, TesteNaoEsperaUmEnvioDemorado) {
  // A delivery request is held up (a scheduled run of the events job goes
  // on); a test of the link asked meanwhile is still taken and answered.
  db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (1, 2)");
  auto eventos = vez.de(enviarEventos);
  *eventos = true;
  {
    VigiaPedidos vigia(ctx, std::chrono::milliseconds(100));
    vigia.iniciar();
    long long envio = pedir("enviar");
    EXPECT_TRUE(esperarAte([&] {
      return db.valor("SELECT atendido_em IS NOT NULL FROM pedidos_central WHERE id = " + std::to_string(envio)) == "1";
    }));
    long long teste = pedir("testar");
    auto r = resultado(teste);
    EXPECT_EQ(r["sucesso"], true) << r.dump();
    EXPECT_EQ(db.valor("SELECT concluido_em IS NULL FROM pedidos_central WHERE id = " + std::to_string(envio)), "1");
    *eventos = false;
    EXPECT_EQ(resultado(envio)["eventos"]["pendentes_depois"], 0);
  }
}

}  // namespace
