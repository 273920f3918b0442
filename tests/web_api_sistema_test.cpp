// "/api/sistema" through the site's route table in this process, with a recording fake `sudo` first in PATH.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/apoio/processo.h"
#include "tests/web_site_local.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {
// The exact body every accepted action returns; respondeuJSON compares replies against it.
const std::string kSucesso = R"({"status":"sucesso"})";

// A directory with an executable `sudo` that appends its arguments, one call
// per line, to `registro`.
struct SudoFalso {
  DiretorioTemporario dir;
  // Declared after dir, so the temporary directory already exists when this path is built.
  fs::path registro = dir.caminho() / "chamadas";
  SudoFalso() {
    auto sudo = dir.caminho() / "sudo";
    // "$*" joins the arguments with spaces, so each call becomes one line such as "shutdown -h
    // now".
    escreverArquivo(sudo, "#!/bin/sh\necho \"$*\" >> '" + registro.string() + "'\n");
    // The executable bits are needed for the PATH lookup to run the script.
    chmod(sudo.c_str(), 0755);
  }
  // Puts the fake directory first so its sudo shadows the system's. The test process's own PATH
  // must be set.
  std::string path() const { return dir.caminho().string() + ":" + std::getenv("PATH"); }
  // No log file yet means no call has been made.
  std::string chamadas() const { return fs::exists(registro) ? lerArquivo(registro) : ""; }
};

std::string eventos(BancoTeste& b) {
  // Lists each event as id_mensagem/codigo_evento/enviado_servidor in id order, comma-joined, e.g.
  // "3/4/0,0/101/0". COALESCE turns an empty table into "".
  return b.valor("SELECT COALESCE(GROUP_CONCAT(CONCAT(id_mensagem, '/', codigo_evento, '/', enviado_servidor) ORDER BY id), '') FROM eventos_sistema");
}
}  // namespace

TEST(ApiSistema, PedidosRecusados) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  for (const char* m : {"GET", "PUT", "DELETE"}) {
    EXPECT_TRUE(respondeuErro(site.pedir(m, "/api/sistema", R"({"acao":"reiniciar"})"), 405, "Método não suportado")) << m;
  }
  // HEAD is checked on status alone, since its reply carries no body for respondeuErro to match.
  auto head = site.pedir("HEAD", "/api/sistema");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  // A body that is not a JSON object with a string acao gives "Payload inválido". A well-formed
  // object whose acao is missing, null, or not an exact case- and space-sensitive match gives
  // "Ação desconhecida", and so does a differently cased key.
  struct Caso {
    std::string corpo, erro;
  } casos[] = {
      {"", "Payload inválido"},
      {"reiniciar", "Payload inválido"},
      {R"({"acao":)", "Payload inválido"},
      {R"({"acao":1})", "Payload inválido"},
      {R"({"acao":["reiniciar"]})", "Payload inválido"},
      {R"(["reiniciar"])", "Payload inválido"},
      {"{}", "Ação desconhecida"},
      {R"({"acao":null})", "Ação desconhecida"},
      {R"({"acao":"REINICIAR"})", "Ação desconhecida"},
      {R"({"acao":" reiniciar"})", "Ação desconhecida"},
      {R"({"Acao":"reiniciar"})", "Ação desconhecida"},
  };
  for (const auto& c : casos) EXPECT_TRUE(respondeuErro(site.post("/api/sistema", c.corpo), 400, c.erro)) << c.corpo;
  // None of the refusals leaves a trace: no event, the shutdown flag still 0 and no [SISTEMA] log
  // line.
  EXPECT_EQ(eventos(site.banco), "");
  EXPECT_EQ(site.banco.valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "0");
  EXPECT_EQ(site.log().find("[SISTEMA]"), std::string::npos);
}

TEST(ApiSistema, ReiniciarEDesligarRespondemAntesDoComando) {
  SudoFalso sudo;
  SiteLocal site(Ambiente{{"PATH", sudo.path()}});
  ASSERT_TRUE(site.pronto());

  // Trailing data after the first JSON value is ignored.
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"reiniciar","outro":1} depois)"), kSucesso));
  // The reply comes first; the command follows about 3 s later.
  EXPECT_EQ(sudo.chamadas(), "");
  // The reboot is recorded as message 0, code 104, not yet sent to the server, before the command
  // runs.
  EXPECT_EQ(eventos(site.banco), "0/104/0");
  // esperarAte polls until the delayed command shows up in the fake's log.
  EXPECT_TRUE(esperarAte([&] { return sudo.chamadas() == "reboot\n"; })) << sudo.chamadas();
  EXPECT_NE(site.log().find("[SISTEMA] Comando de REBOOT recebido.\n"), std::string::npos);

  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"desligar"})"), kSucesso));
  // Desligar records its request in the shutdown flag rather than as an event. Right after the
  // reply, the sudo log still holds only the earlier reboot.
  EXPECT_EQ(site.banco.valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "1");
  EXPECT_EQ(sudo.chamadas(), "reboot\n");
  EXPECT_TRUE(esperarAte([&] { return sudo.chamadas() == "reboot\nshutdown -h now\n"; })) << sudo.chamadas();
  EXPECT_NE(site.log().find("[SISTEMA] Comando de SHUTDOWN recebido.\n"), std::string::npos);
  // The halt records no event.
  EXPECT_EQ(eventos(site.banco), "0/104/0");
}

TEST(ApiSistema, ComandosDeEnergiaConfigurados) {
  // The package asks logind (COMANDO_REINICIAR, COMANDO_DESLIGAR) instead of
  // the default sudo commands.
  SudoFalso sudo;
  // A second fake, systemctl, sits in the same directory and so on the same PATH, and logs to its
  // own file.
  auto systemctl = sudo.dir.caminho() / "systemctl";
  const fs::path registro = sudo.dir.caminho() / "systemctl.chamadas";
  escreverArquivo(systemctl, "#!/bin/sh\necho \"$*\" >> '" + registro.string() + "'\n");
  chmod(systemctl.c_str(), 0755);
  // The leading spaces, the tab and the trailing space in COMANDO_DESLIGAR act only as separators,
  // so the script receives just "poweroff".
  SiteLocal site(Ambiente{{"PATH", sudo.path()},
                          {"COMANDO_REINICIAR", "systemctl reboot"},
                          {"COMANDO_DESLIGAR", "  systemctl\tpoweroff "}});
  ASSERT_TRUE(site.pronto());
  auto chamadas = [&] { return fs::exists(registro) ? lerArquivo(registro) : ""; };
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"reiniciar"})"), kSucesso));
  EXPECT_TRUE(esperarAte([&] { return chamadas() == "reboot\n"; })) << chamadas();
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"desligar"})"), kSucesso));
  EXPECT_TRUE(esperarAte([&] { return chamadas() == "reboot\npoweroff\n"; })) << chamadas();
  // The flag is set even when a configured command replaces the default.
  EXPECT_EQ(site.banco.valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "1");
  // The configured commands never go through sudo.
  EXPECT_EQ(sudo.chamadas(), "");
}

TEST(ApiSistema, LimparOcorrencias) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, enviado_servidor) VALUES (5, 4, 1), (6, 5, 0)");
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('a', NOW())");
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"limpar_ocorrencias"})"), kSucesso));
  // Both earlier events are gone and a single code 102 event remains. Samples are left alone.
  EXPECT_EQ(eventos(site.banco), "0/102/0");
  EXPECT_EQ(site.banco.valor("SELECT id FROM eventos_sistema"), "1");  // truncated, so numbering restarts
  EXPECT_EQ(site.banco.contar("SELECT * FROM amostras_geradas"), 1);
  EXPECT_NE(site.log().find("[SISTEMA] Usuário limpou o histórico de ocorrências.\n"), std::string::npos);
}

TEST(ApiSistema, LimparAmostrasNoDiretorioPadrao) {
  // AMOSTRAS_PATH unset: ./amostras under the working directory (the real
  // program, in a directory of its own).
  SiteTeste site(Ambiente{{"AMOSTRAS_PATH", "\x01"}});
  ASSERT_TRUE(site.pronto());
  // The program's working directory, where the default ./amostras lives.
  const fs::path amostras = site.web->diretorio() / "amostras";
  fs::create_directories(amostras / "2024" / "05");
  escreverArquivo(amostras / "2024" / "05" / "x.json", "{}");
  escreverArquivo(amostras / "solto.json", "{}");
  site.banco.sql(
      "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('a', NOW()), ('b', NOW());"
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms) VALUES (1, 100, 100);"
      "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (3, 4)");
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"limpar_amostras"})"), kSucesso));
  // The directory itself is kept; only its contents, nested or loose, are removed.
  EXPECT_TRUE(fs::is_directory(amostras));
  EXPECT_TRUE(fs::is_empty(amostras));
  EXPECT_EQ(site.banco.contar("SELECT * FROM amostras_geradas"), 0);
  EXPECT_EQ(site.banco.contar("SELECT * FROM leituras_trafego"), 0);
  // Unlike limpar_ocorrencias, earlier events stay, and the code 101 cleanup event is appended
  // after them.
  EXPECT_EQ(eventos(site.banco), "3/4/0,0/101/0");
  EXPECT_NE(site.log().find("[SISTEMA] Usuário limpou o histórico de amostras.\n"), std::string::npos);
}

TEST(ApiSistema, LimparAmostrasCriaODiretorioQueFalta) {
  DiretorioTemporario dir;
  const fs::path amostras = dir.caminho() / "dados" / "amostras";
  SiteLocal site(Ambiente{{"AMOSTRAS_PATH", amostras.string()}});
  ASSERT_TRUE(site.pronto());
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('a', NOW())");
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"limpar_amostras"})"), kSucesso));
  // Both the missing directory and its missing parent, dados, are created.
  EXPECT_TRUE(fs::is_directory(amostras));
  EXPECT_EQ(site.banco.contar("SELECT * FROM amostras_geradas"), 0);
  // With no earlier events, only the cleanup event is present.
  EXPECT_EQ(eventos(site.banco), "0/101/0");
}

// A step the database or the file system refuses is a 500 that names it: no
// step after it runs, and what was done before it stays done.
TEST(ApiSistema, PassoRecusadoResponde500NomeandoOPasso) {
  // Refusals made in the real server: a foreign key makes TRUNCATE fail, a
  // trigger that signals makes the insert or the update fail.
  auto referenciar = [](const std::string& tabela) {
    // The column takes the type of the id it refers to.
    return "CREATE TABLE prende_" + tabela + " ENGINE=InnoDB SELECT id AS ref FROM " + tabela + " LIMIT 0; ALTER TABLE prende_" +
           tabela + " ADD FOREIGN KEY (ref) REFERENCES " + tabela + " (id)";
  };
  // A trigger raising SQLSTATE 45000 with a text that the log check below looks for.
  auto recusar = [](const std::string& quando, const std::string& tabela) {
    return "CREATE TRIGGER recusa_" + tabela + " BEFORE " + quando + " ON " + tabela +
           " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado pelo teste'";
  };
  // For limpar_ocorrencias, a refused truncate keeps the old event. A refused insert of the
  // cleanup event leaves the table empty, because the truncate has already run.
  struct Caso {
    std::string acao, falha;  // falha: SQL, or "pasta" for a samples directory beneath a regular file
    // The counts show the step order of limpar_amostras: the files, then amostras_geradas, then
    // leituras_trafego, then the event. A refusal at the samples table leaves both tables full, a
    // refusal at the passages table leaves only amostras_geradas emptied, and a refusal at the
    // event leaves both tables empty with the old event kept.
    std::string resposta, eventosDepois, amostrasDepois, passagensDepois, logLimpou;
  } casos[] = {
      {"limpar_amostras", referenciar("amostras_geradas"),
       "Falhou o esvaziamento das amostras. O histórico de amostras não foi apagado por inteiro.", "3/4/0", "1",
       "1", ""},
      {"limpar_amostras", referenciar("leituras_trafego"),
       "Falhou o esvaziamento das passagens. O histórico de amostras não foi apagado por inteiro.", "3/4/0", "0",
       "1", ""},
      {"limpar_amostras", recusar("INSERT", "eventos_sistema"),
       "Falhou o registro do evento de limpeza. O histórico de amostras foi apagado.", "3/4/0", "0", "0",
       "[SISTEMA] Usuário limpou o histórico de amostras.\n"},
      {"limpar_amostras", "pasta",
       "Falhou a remoção dos arquivos de amostra. O histórico de amostras não foi apagado por inteiro.", "3/4/0", "1",
       "1", ""},
      {"limpar_ocorrencias", referenciar("eventos_sistema"),
       "Falhou o esvaziamento das ocorrências. O histórico de ocorrências não foi apagado.", "3/4/0", "1", "1", ""},
      {"limpar_ocorrencias", recusar("INSERT", "eventos_sistema"),
       "Falhou o registro do evento de limpeza. O histórico de ocorrências foi apagado.", "", "1", "1",
       "[SISTEMA] Usuário limpou o histórico de ocorrências.\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.acao + " com " + c.falha);
    // Each case builds its own temporary directory and site.
    DiretorioTemporario dir;
    fs::path amostras = dir.caminho() / "amostras";
    if (c.falha == "pasta") {
      escreverArquivo(dir.caminho() / "arquivo", "não é pasta");
      // The path runs through a regular file, so preparing the samples directory fails with "Not a
      // directory".
      amostras = dir.caminho() / "arquivo" / "amostras";
    }
    SiteLocal site(Ambiente{{"AMOSTRAS_PATH", amostras.string()}});
    ASSERT_TRUE(site.pronto());
    site.banco.sql(
        "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('a', NOW());"
        "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms) VALUES (1, 100, 100);"
        "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (3, 4)");
    // The refusal is installed only after the seed rows, so the trigger on eventos_sistema does
    // not block the seed event.
    if (c.falha != "pasta") site.banco.sql(c.falha);

    EXPECT_TRUE(respondeuErro(site.post("/api/sistema", R"({"acao":")" + c.acao + "\"}"), 500, c.resposta));
    // The events are compared in full, so an extra cleanup event fails the case.
    EXPECT_EQ(eventos(site.banco), c.eventosDepois);
    EXPECT_EQ(site.banco.valor("SELECT COUNT(*) FROM amostras_geradas"), c.amostrasDepois);
    EXPECT_EQ(site.banco.valor("SELECT COUNT(*) FROM leituras_trafego"), c.passagensDepois);
    // No cleanup action touches the shutdown flag, even when it fails.
    EXPECT_EQ(site.banco.valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "0");
    const std::string log = site.log();
    // The error line names the action in parentheses.
    EXPECT_NE(log.find("[ERRO] Sistema (" + c.acao + "): falhou "), std::string::npos) << log;
    // The log line names the cause the server gave.
    const char* causa = c.falha == "pasta"                      ? "Not a directory"
                        : c.falha.starts_with("CREATE TRIGGER") ? "recusado pelo teste"
                                                                : "Cannot truncate";
    EXPECT_NE(log.find(causa), std::string::npos) << log;
    if (c.logLimpou.empty()) {
      EXPECT_EQ(log.find("[SISTEMA] Usuário limpou"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.logLimpou), std::string::npos) << log;
    }
  }
}

// The power actions answer first and still run their command when the
// database refuses to record them.
TEST(ApiSistema, EnergiaRecusadaPeloBancoAindaExecutaOComando) {
  SudoFalso sudo;
  SiteLocal site(Ambiente{{"PATH", sudo.path()}});
  ASSERT_TRUE(site.pronto());
  for (const char* tabela : {"eventos_sistema", "configuracoes_sistema"}) {
    // Event inserts and configuration updates are both refused, so neither power action can record
    // itself.
    site.banco.sql(std::string("CREATE TRIGGER recusa_") + tabela + " BEFORE " +
                   (tabela == std::string("eventos_sistema") ? "INSERT" : "UPDATE") + " ON " + tabela +
                   " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado pelo teste'");
  }
  EXPECT_TRUE(respondeuErro(site.post("/api/sistema", R"({"acao":"reiniciar"})"), 500,
                            "Falhou o registro do evento de reinício. A estação reinicia mesmo assim em 3 segundos."));
  EXPECT_EQ(sudo.chamadas(), "") << "the reply comes before the command";
  // Despite the 500 reply, the reboot still runs after the delay.
  EXPECT_TRUE(esperarAte([&] { return sudo.chamadas() == "reboot\n"; })) << sudo.chamadas();
  EXPECT_TRUE(respondeuErro(site.post("/api/sistema", R"({"acao":"desligar"})"), 500,
                            "Falhou o registro do pedido de desligamento. A estação desliga mesmo assim em 3 segundos."));
  EXPECT_TRUE(esperarAte([&] { return sudo.chamadas() == "reboot\nshutdown -h now\n"; })) << sudo.chamadas();
  // Nothing was recorded: no event, and the shutdown flag is still 0.
  EXPECT_EQ(eventos(site.banco), "");
  EXPECT_EQ(site.banco.valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "0");
  const std::string log = site.log();
  EXPECT_NE(log.find("[ERRO] Sistema (reiniciar): falhou o registro do evento de reinício: "), std::string::npos) << log;
  EXPECT_NE(log.find("[ERRO] Sistema (desligar): falhou o registro do pedido de desligamento: "), std::string::npos) << log;
  // The power commands are logged as received even though recording them failed.
  EXPECT_NE(log.find("[SISTEMA] Comando de REBOOT recebido.\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[SISTEMA] Comando de SHUTDOWN recebido.\n"), std::string::npos) << log;
}

// With the database gone each action names the step that failed, and the
// power commands still run: against a private server that the test stops.
TEST(ApiSistema, BancoParadoNomeiaOPassoEAindaDesliga) {
  DiretorioTemporario dir;
  const std::string pastaBanco = (dir.caminho() / "db").string();
  const std::string script = caminhoFonte("scripts/db.sh");
  std::string saida = (dir.caminho() / "porta").string();
  // The start script prints the private server's port into saida. If the script fails, that output
  // is shown.
  ASSERT_EQ(std::system((script + " start " + pastaBanco + " > " + saida + " 2>&1").c_str()), 0) << lerArquivo(saida);
  // The port is read from the script's output, and trailing line breaks are trimmed before it is
  // used.
  std::string porta = lerArquivo(saida);
  while (!porta.empty() && (porta.back() == '\n' || porta.back() == '\r')) porta.pop_back();
  struct Parar {
    std::string comando;
    // Stops the private server on every exit from the test, including a failed ASSERT.
    ~Parar() { (void)std::system(comando.c_str()); }
  } parar{script + " stop " + pastaBanco + " > /dev/null 2>&1"};

  SudoFalso sudo;
  {
    // The database objects live in this inner block, so they are destroyed while the restarted
    // server still runs; parar stops the server afterwards.
    BancoTeste banco(ConfiguracaoBanco{.usuario = "estacao", .senha = "estacao", .host = "127.0.0.1", .porta = porta, .nome = ""});
    SiteLocal site(banco, Ambiente{{"PATH", sudo.path()}});
    ASSERT_TRUE(site.pronto());
    // The server is stopped only after the site is ready, so every action below meets a lost
    // database.
    ASSERT_EQ(std::system((script + " stop " + pastaBanco + " > /dev/null 2>&1").c_str()), 0);
    // Each action's 500 reply names its failed step, and the power actions still promise their
    // command.
    const std::pair<const char*, const char*> casos[] = {
        {"limpar_ocorrencias", "Falhou o esvaziamento das ocorrências. O histórico de ocorrências não foi apagado."},
        {"limpar_amostras",
         "Falhou o esvaziamento das amostras. O histórico de amostras não foi apagado por inteiro."},
        {"desligar", "Falhou o registro do pedido de desligamento. A estação desliga mesmo assim em 3 segundos."},
        {"reiniciar", "Falhou o registro do evento de reinício. A estação reinicia mesmo assim em 3 segundos."},
    };
    for (const auto& [acao, resposta] : casos) {
      EXPECT_TRUE(respondeuErro(site.post("/api/sistema", std::string(R"({"acao":")") + acao + "\"}"), 500, resposta))
          << acao;
    }
    // The two delayed commands are accepted in either order.
    EXPECT_TRUE(esperarAte([&] { return sudo.chamadas() == "shutdown -h now\nreboot\n" || sudo.chamadas() == "reboot\nshutdown -h now\n"; }))
        << sudo.chamadas();
    // Start it again so the test database can be dropped.
    ASSERT_EQ(std::system((script + " start " + pastaBanco + " > /dev/null 2>&1").c_str()), 0);
  }
}
