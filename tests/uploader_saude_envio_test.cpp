// The delivery jobs' health rows (`saude_envio`) against a real central peer
// on loopback that fails in the ways a field server does: a port nobody
// listens on, an error status, a peer that never answers, a partial failure;
// and the same rows once the peer recovers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/par_http.h"
#include "tests/apoio/par_mudo.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"
#include "tests/uploader_apoio.h"
#include "uploader/cliente_api.h"
#include "uploader/contexto.h"
#include "uploader/saude_envio.h"
#include "uploader/sincronizacao.h"

using namespace estacao;

namespace {

class SaudeEnvio : public ::testing::Test {
 protected:
  void SetUp() override {
    db.sql(sqlTabelasWeb());
    db.sql("UPDATE configuracoes_sistema SET id_equipamento = 7");
    ctx = ContextoUploaderTeste(db.banco(), {.chaveAPI = "chave", .diretorioAmostras = dir.caminho().string()}, relogio);
    central(par.porta());
  }
  void TearDown() override { definirLimiteRequisicao(kLimiteRequisicao); }

  void central(int porta) {
    db.sql("DELETE FROM networks");
    db.sql("INSERT INTO networks (cdn_central) VALUES ('127.0.0.1:" + std::to_string(porta) + "/api')");
  }
  void evento(int codigo) { db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (1, " + std::to_string(codigo) + ")"); }
  void amostra(const std::string& nome) {
    escreverArquivo(dir.caminho() / nome, "{\"id\": 7}");
    db.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('" + nome + "', '2025-03-05 10:00:00')");
  }
  void rodarTodas() {
    enviarStatus(ctx);
    enviarEventos(ctx);
    enviarAmostras(ctx);
  }
  // The row of `tarefa` as "intervalo|sucesso?|falha?|falhou|pendentes|erro",
  // where sucesso? and falha? say whether the time is set and recent.
  std::string linha(const std::string& tarefa) {
    return db.valor(
        "SELECT CONCAT_WS('|', intervalo_segundos, "
        "IF(ultimo_sucesso IS NULL, 'nunca', IF(ultimo_sucesso >= NOW() - INTERVAL 1 MINUTE, 'agora', 'antigo')), "
        "IF(ultima_falha IS NULL, 'nunca', IF(ultima_falha >= NOW() - INTERVAL 1 MINUTE, 'agora', 'antigo')), "
        "falhou, pendentes, COALESCE(erro, '-')) FROM saude_envio WHERE tarefa = '" + tarefa + "'");
  }

  BancoTeste db;
  ParHttp par;
  DiretorioTemporario dir;
  RelogioFixo relogio{instanteLocal(2025, 3, 5, 10, 0, 0)};
  ContextoUploaderTeste ctx;
  CapturaErro log;
};

TEST_F(SaudeEnvio, ServidorComErroDepoisRecuperado) {
  evento(2);
  evento(4);
  evento(999);  // no description: never sent, never counted as waiting
  amostra("a.json");
  par.responder([](const Pedido&) { return RespostaPar{500, "fora do ar"}; });
  rodarTodas();
  const std::string erro = "API retornou erro 500: fora do ar";
  EXPECT_EQ(linha("status"), "60|nunca|agora|1|0|" + erro);
  EXPECT_EQ(linha("eventos"), "120|nunca|agora|1|2|" + erro);
  EXPECT_EQ(linha("amostras"), "300|nunca|agora|1|1|" + erro);

  // The server is back: every job succeeds, nothing waits, and the last
  // error stays readable beside the new success.
  par.responder([](const Pedido&) { return RespostaPar{201, ""}; });
  rodarTodas();
  EXPECT_EQ(linha("status"), "60|agora|agora|0|0|" + erro);
  EXPECT_EQ(linha("eventos"), "120|agora|agora|0|0|" + erro);
  EXPECT_EQ(linha("amostras"), "300|agora|agora|0|0|" + erro);

  // A run with nothing to send is a healthy run.
  db.sql("UPDATE saude_envio SET ultimo_sucesso = '2020-01-01 00:00:00'");
  enviarEventos(ctx);
  enviarAmostras(ctx);
  EXPECT_EQ(linha("eventos"), "120|agora|agora|0|0|" + erro);
  EXPECT_EQ(linha("amostras"), "300|agora|agora|0|0|" + erro);

  // The samples job on another schedule (ENVIO_AMOSTRAS_CRON): its row is
  // judged against that one; one that does not parse keeps the five minutes.
  for (const auto& [cron, intervalo] : {std::pair{"*/15 * * * *", "900"}, std::pair{"7 * * * *", "3600"},
                                        std::pair{"a cada minuto", "300"}}) {
    ctx.mudar().envioAmostrasCron = cron;
    enviarAmostras(ctx);
    EXPECT_EQ(linha("amostras"), std::string(intervalo) + "|agora|agora|0|0|" + erro) << cron;
  }
}

TEST_F(SaudeEnvio, PortaErradaEServidorMudo) {
  ParMudo mudo;
  ReservaPorta fechada;  // held, never listened on
  struct Caso {
    const char* nome;
    int porta;
    const char* trecho;  // part of the stored error, the transport's own text
  } casos[] = {
      {"porta sem servidor", fechada.porta(), "onnect"},
      {"servidor que não responde", mudo.porta(), "timed out"},
  };
  definirLimiteRequisicao(std::chrono::milliseconds(300));
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    db.sql("DELETE FROM saude_envio");
    db.sql("DELETE FROM eventos_sistema");
    evento(4);
    central(c.porta);
    enviarStatus(ctx);
    enviarEventos(ctx);
    for (const char* t : {"status", "eventos"}) {
      std::string l = linha(t);
      EXPECT_NE(l.find("|nunca|agora|1|"), std::string::npos) << t << ": " << l;
      EXPECT_NE(l.find(c.trecho), std::string::npos) << t << ": " << l;
    }
    EXPECT_EQ(db.valor("SELECT pendentes FROM saude_envio WHERE tarefa = 'eventos'"), "1");
  }
  EXPECT_TRUE(par.pedidos().empty());
}

TEST_F(SaudeEnvio, FalhaParcialContaComoFalhaComSucesso) {
  evento(2);
  evento(4);
  evento(6);
  // The second post the peer sees fails; the others are accepted.
  int n = 0;
  par.responder([&n](const Pedido&) { return ++n == 2 ? RespostaPar{503, "ocupado"} : RespostaPar{200, ""}; });
  enviarEventos(ctx);
  EXPECT_EQ(linha("eventos"), "120|agora|agora|1|1|API retornou erro 503: ocupado");
}

TEST_F(SaudeEnvio, ErroDaConsultaEBancoSemTabela) {
  // The events cannot be selected: the run is a failure with the reason.
  db.sql("RENAME TABLE dicionario_eventos TO dicionario_fora");
  enviarEventos(ctx);
  db.sql("RENAME TABLE dicionario_fora TO dicionario_eventos");
  std::string l = linha("eventos");
  EXPECT_NE(l.find("|nunca|agora|1|0|Erro ao buscar eventos: "), std::string::npos) << l;

  // Without the table the job still delivers and says once why nothing was recorded.
  db.sql("DROP TABLE saude_envio");
  amostra("b.json");
  enviarAmostras(ctx);
  EXPECT_EQ(db.valor("SELECT enviado_servidor FROM amostras_geradas WHERE nome_arquivo = 'b.json'"), "1");
  EXPECT_NE(log.texto().find("[ERRO] Falha ao registrar a saúde do envio (amostras): "), std::string::npos) << log.texto();
}

TEST(SaudeEnvioTexto, ErroGravavelEmUtf8Valido) {
  struct Caso {
    std::string entrada;
    size_t maximo;
    std::string esperado;
  } casos[] = {
      {"API retornou erro 500: fora do ar", 1000, "API retornou erro 500: fora do ar"},
      {"ação", 1000, "ação"},
      {"a\xff" "b\xc3", 1000, "a?b?"},           // stray and cut bytes
      {"\xc0\xaf" "x", 1000, "??x"},             // overlong form
      {"\xed\xa0\x80", 1000, "???"},             // a surrogate
      {"abcã", 4, "abc"},                        // the limit falls inside "ã"
      {std::string(1500, 'x'), 1000, std::string(1000, 'x')},
  };
  for (const auto& c : casos) EXPECT_EQ(textoErroGravavel(c.entrada, c.maximo), c.esperado) << c.entrada;
}

TEST_F(SaudeEnvio, CorpoDeErroLongoEInvalidoEGravado) {
  std::string corpo = std::string(2000, 'e') + "\xff";
  par.responder([corpo](const Pedido&) { return RespostaPar{500, corpo}; });
  enviarStatus(ctx);
  EXPECT_EQ(db.valor("SELECT CHAR_LENGTH(erro) FROM saude_envio WHERE tarefa = 'status'"), "1000");
  EXPECT_EQ(db.valor("SELECT falhou FROM saude_envio WHERE tarefa = 'status'"), "1");
}

}  // namespace
