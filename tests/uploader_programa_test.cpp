/*
 * Runs the built uploader program as a child process against a test database and a loopback HTTP
 * peer that plays the central server, and judges it only from outside. The tests check its startup
 * messages, the first status post, its exit status when the database cannot be reached, that a
 * second process under the same unprivileged user cannot read its key through /proc, and that a
 * request row in pedidos_central gets an answer quickly. Each test builds its own database,
 * temporary working directory and environment map, starting from ambienteLimpo and laying the
 * database settings over it. It then waits on the child's standard error for known lines before
 * asserting.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/par_http.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/texto.h"
#include "tests/uploader_apoio.h"

using namespace estacao;

namespace {

// Settings the uploader must not inherit from the test's own environment.
std::map<std::string, std::string> ambienteLimpo() {
  // Each of the four keys gets a value chosen here, so the child's settings come only from the
  // test. Callers then overwrite API_KEY or add the database keys on top of this map.
  return {{"API_KEY", "\x01"}, {"API_URL", "\x01"}, {"API_URL_PADRAO", "\x01"}, {"AMOSTRAS_PATH", "\x01"}};
}

}  // namespace

TEST(ProgramaUploader, IniciaEEnviaOStatusNoMinutoCheioSeguinte) {
  BancoTeste db;
  ParHttp central;
  central.responder([](const Pedido&) { return RespostaPar{201, ""}; });
  int porta = central.porta();

  db.sql(sqlTabelasWeb());
  db.sql("INSERT INTO networks (cdn_central) VALUES ('127.0.0.1:" + std::to_string(porta) + "/api/telemetria')");
  db.sql("UPDATE configuracoes_sistema SET id_equipamento = 314");

  // The key comes from the working directory's .env; the database settings
  // from the environment.
  DiretorioTemporario dir;
  // DB_PORT=1 in the .env must not win over the DB_PORT taken from db.ambiente(). If it did, the
  // uploader could not reach the database and the startup lines below would never appear.
  escreverArquivo(dir.caminho() / ".env", "API_KEY=chave-do-arquivo\nDB_PORT=1\n");
  auto ambiente = ambienteLimpo();
  for (const auto& [k, v] : db.ambiente()) ambiente[k] = v;
  // The child gets no arguments. Its working directory is the temporary one, so it finds the .env
  // written there.
  ProcessoTeste uploader(caminhoPrograma("uploader"), {}, dir.caminho(), ambiente);

  // This line is printed once the scheduler runs. The first four messages must be exactly the
  // startup sequence, in this order.
  ASSERT_TRUE(uploader.esperarErro("Agendador iniciado. Worker rodando em background.")) << uploader.saidaErro();
  auto inicio = mensagens(uploader.saidaErro());
  ASSERT_GE(inicio.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(inicio.begin(), inicio.begin() + 4),
            (std::vector<std::string>{"Inicializando configurações do Worker...", "Worker conectado ao MySQL com sucesso.",
                                      "Iniciando Worker de Sincronização (MySQL)...",
                                      "Agendador iniciado. Worker rodando em background."}));

  // The first status report comes at the next full minute.
  bool enviado = uploader.esperarErro("Status enviado com sucesso.", std::chrono::seconds(80));
  // The child is killed before asserting, so a failed wait still ends the process instead of
  // returning early with it running.
  uploader.matar();
  ASSERT_TRUE(enviado) << uploader.saidaErro();
  auto recebidos = central.pedidos();
  ASSERT_FALSE(recebidos.empty());
  EXPECT_EQ(recebidos[0].alvo, "/api/telemetria/api/status");
  EXPECT_EQ(recebidos[0].cabecalho("X-API-Key").value_or(""), "chave-do-arquivo");
  // The id in the body is the equipment number set above, 314.
  EXPECT_EQ(recebidos[0].corpo, R"({"id":314,"bateria":0,"fonte":0})");
}

// Two ways the database fails: a port with no listener fails at the ping, and a port that is not a
// number fails at connect. Each case expects its own prefix and exit status 1.
TEST(ProgramaUploader, BancoInalcancavelEncerraComStatus1) {
  struct Caso {
    std::string porta;
    std::string mensagem;
  };
  const Caso casos[] = {
      {std::to_string(portaFechada()), "Erro ao pingar MySQL: "},
      {"porta-invalida", "Erro ao conectar no MySQL: "},
  };
  for (const auto& c : casos) {
    DiretorioTemporario dir;
    auto ambiente = ambienteLimpo();
    ambiente.insert({{"DB_HOST", "127.0.0.1"}, {"DB_PORT", c.porta}, {"DB_USER", "x"}, {"DB_PASS", "x"}, {"DB_NAME", "x"}});
    ProcessoTeste uploader(caminhoPrograma("uploader"), {}, dir.caminho(), ambiente);
    auto fim = uploader.esperarFim();
    ASSERT_TRUE(fim) << c.porta;
    EXPECT_EQ(*fim, 1) << c.porta;
    auto m = mensagens(uploader.saidaErro());
    // Only two messages are allowed, the initializing line and the error. No startup line may
    // follow, because the program exits before the scheduler starts.
    ASSERT_EQ(m.size(), 2u) << uploader.saidaErro();
    EXPECT_EQ(m[0], "Inicializando configurações do Worker...");
    // The message must carry the driver's reason after the prefix, not the prefix alone.
    EXPECT_TRUE(m[1].starts_with(c.mensagem) && m[1].size() > c.mensagem.size()) << m[1];
  }
}

TEST(ProgramaUploader, ChaveFicaFechadaAosOutrosServicosDoMesmoUsuario) {
  // setpriv needs root to switch to nobody/nogroup, so without root the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "trocar de usuário exige root";
  // The uploader and a compromised site run as the same user: the key the
  // uploader's unit hands it must not be readable through /proc.
  BancoTeste db;
  DiretorioTemporario dir;
  // With 0755 the directory itself is open to nobody, so only the route through /proc/<pid> has to
  // stay closed to the reader.
  std::filesystem::permissions(dir.caminho(), std::filesystem::perms(0755));
  auto ambiente = ambienteLimpo();
  for (const auto& [k, v] : db.ambiente()) ambiente[k] = v;
  ambiente["API_KEY"] = "chave-secreta";
  // The uploader and the reader run with these same options, so they share user and group and hold
  // no inherited capabilities.
  const std::vector<std::string> comoServico = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--inh-caps=-all"};
  auto argumentos = comoServico;
  argumentos.push_back(caminhoPrograma("uploader"));
  ProcessoTeste uploader("/usr/bin/setpriv", argumentos, dir.caminho(), ambiente);
  ASSERT_TRUE(uploader.esperarErro("Agendador iniciado. Worker rodando em background.")) << uploader.saidaErro();

  const std::string proc = "/proc/" + std::to_string(uploader.pid());
  // There are two routes to the key: the process's environment, and the working directory seen
  // through the process's root link. substr(1) drops the leading slash so the absolute path joins
  // under root/.
  for (const std::string& alvo : {proc + "/environ", proc + "/root/" + dir.caminho().string().substr(1)}) {
    SCOPED_TRACE(alvo);
    auto leitor = comoServico;
    // cat covers a file and ls covers a directory. The shell exits non-zero only when both fail,
    // and the key must not show up in whatever was printed.
    leitor.insert(leitor.end(), {"/bin/sh", "-c", "cat \"$0\" 2>/dev/null || ls \"$0\"/ 2>/dev/null", alvo});
    // The reader gets an empty environment, so it cannot carry the key itself.
    ProcessoTeste outro("/usr/bin/setpriv", leitor, dir.caminho(), {});
    auto fim = outro.esperarFim();
    ASSERT_TRUE(fim);
    EXPECT_NE(*fim, 0);
    EXPECT_EQ(outro.saidaPadrao().find("chave-secreta"), std::string::npos);
  }
  uploader.matar();
}

// The running program takes the site's request beside its schedule: a test
// of the link is answered within seconds, not at the next full minute.
TEST(ProgramaUploader, AtendeOPedidoDoSiteSemEsperarAAgenda) {
  BancoTeste db;
  ParHttp central;
  // A 500 reply lets the test check that the connection test stores both the central's status and
  // its text in resultado.
  central.responder([](const Pedido&) { return RespostaPar{500, "manutenção"}; });
  db.sql(sqlTabelasWeb());
  db.sql("INSERT INTO networks (cdn_central) VALUES ('127.0.0.1:" + std::to_string(central.porta()) + "/api')");
  DiretorioTemporario dir;
  auto ambiente = ambienteLimpo();
  for (const auto& [k, v] : db.ambiente()) ambiente[k] = v;
  ambiente["API_KEY"] = "k";
  ProcessoTeste uploader(caminhoPrograma("uploader"), {}, dir.caminho(), ambiente);
  ASSERT_TRUE(uploader.esperarErro("Agendador iniciado. Worker rodando em background.")) << uploader.saidaErro();

  // The row is added after startup. The 30-second wait below is shorter than the gap the
  // full-minute schedule could need.
  db.sql("INSERT INTO pedidos_central (acao) VALUES ('testar')");
  bool concluido = esperarAte([&] { return db.valor("SELECT concluido_em IS NOT NULL FROM pedidos_central") == "1"; },
                              std::chrono::seconds(30));
  ASSERT_TRUE(concluido) << uploader.saidaErro();
  std::string resultado = db.valor("SELECT resultado FROM pedidos_central");
  // resultado is JSON holding the HTTP status and the uploader's error text.
  EXPECT_NE(resultado.find("\"status_http\":500"), std::string::npos) << resultado;
  EXPECT_NE(resultado.find("API retornou erro 500: manutenção"), std::string::npos) << resultado;
  // The request is named by its id, 1, because it is the only row in pedidos_central.
  EXPECT_TRUE(uploader.esperarErro("[SISTEMA] Pedido 1 do site: testar a conexão com a central.")) << uploader.saidaErro();
  uploader.matar();
}
