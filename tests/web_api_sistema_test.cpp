// "/api/sistema" through the site's route table in this process, with a recording fake `sudo` first in PATH.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/apoio/processo.h"
#include "tests/web_site_local.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {
const std::string kSucesso = R"({"status":"sucesso"})";

// A directory with an executable `sudo` that appends its arguments, one call
// per line, to `registro`.
struct SudoFalso {
  DiretorioTemporario dir;
  fs::path registro = dir.caminho() / "chamadas";
  SudoFalso() {
    auto sudo = dir.caminho() / "sudo";
    escreverArquivo(sudo, "#!/bin/sh\necho \"$*\" >> '" + registro.string() + "'\n");
    chmod(sudo.c_str(), 0755);
  }
  std::string path() const { return dir.caminho().string() + ":" + std::getenv("PATH"); }
  std::string chamadas() const { return fs::exists(registro) ? lerArquivo(registro) : ""; }
};

std::string eventos(BancoTeste& b) {
  return b.valor("SELECT COALESCE(GROUP_CONCAT(CONCAT(id_mensagem, '/', codigo_evento, '/', enviado_servidor) ORDER BY id), '') FROM eventos_sistema");
}
}  // namespace

TEST(ApiSistema, PedidosRecusados) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  for (const char* m : {"GET", "PUT", "DELETE"}) {
    EXPECT_TRUE(respondeuErro(site.pedir(m, "/api/sistema", R"({"acao":"reiniciar"})"), 405, "Método não suportado")) << m;
  }
  auto head = site.pedir("HEAD", "/api/sistema");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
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
  EXPECT_EQ(eventos(site.banco), "0/104/0");
  EXPECT_TRUE(esperarAte([&] { return sudo.chamadas() == "reboot\n"; })) << sudo.chamadas();
  EXPECT_NE(site.log().find("[SISTEMA] Comando de REBOOT recebido.\n"), std::string::npos);

  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"desligar"})"), kSucesso));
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
  auto systemctl = sudo.dir.caminho() / "systemctl";
  const fs::path registro = sudo.dir.caminho() / "systemctl.chamadas";
  escreverArquivo(systemctl, "#!/bin/sh\necho \"$*\" >> '" + registro.string() + "'\n");
  chmod(systemctl.c_str(), 0755);
  SiteLocal site(Ambiente{{"PATH", sudo.path()},
                          {"COMANDO_REINICIAR", "systemctl reboot"},
                          {"COMANDO_DESLIGAR", "  systemctl\tpoweroff "}});
  ASSERT_TRUE(site.pronto());
  auto chamadas = [&] { return fs::exists(registro) ? lerArquivo(registro) : ""; };
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"reiniciar"})"), kSucesso));
  EXPECT_TRUE(esperarAte([&] { return chamadas() == "reboot\n"; })) << chamadas();
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"desligar"})"), kSucesso));
  EXPECT_TRUE(esperarAte([&] { return chamadas() == "reboot\npoweroff\n"; })) << chamadas();
  EXPECT_EQ(site.banco.valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "1");
  EXPECT_EQ(sudo.chamadas(), "");
}

TEST(ApiSistema, LimparOcorrencias) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, enviado_servidor) VALUES (5, 4, 1), (6, 5, 0)");
  site.banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('a', NOW())");
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"limpar_ocorrencias"})"), kSucesso));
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
  const fs::path amostras = site.web->diretorio() / "amostras";
  fs::create_directories(amostras / "2024" / "05");
  escreverArquivo(amostras / "2024" / "05" / "x.json", "{}");
  escreverArquivo(amostras / "solto.json", "{}");
  site.banco.sql(
      "INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('a', NOW()), ('b', NOW());"
      "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms) VALUES (1, 100, 100);"
      "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES (3, 4)");
  EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", R"({"acao":"limpar_amostras"})"), kSucesso));
  EXPECT_TRUE(fs::is_directory(amostras));
  EXPECT_TRUE(fs::is_empty(amostras));
  EXPECT_EQ(site.banco.contar("SELECT * FROM amostras_geradas"), 0);
  EXPECT_EQ(site.banco.contar("SELECT * FROM leituras_trafego"), 0);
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
  EXPECT_TRUE(fs::is_directory(amostras));
  EXPECT_EQ(site.banco.contar("SELECT * FROM amostras_geradas"), 0);
  EXPECT_EQ(eventos(site.banco), "0/101/0");
}

// The actions answer success even with the database gone: run against a
// private server that the test stops.
TEST(ApiSistema, BancoParadoAindaRespondeSucesso) {
  DiretorioTemporario dir;
  const std::string pastaBanco = (dir.caminho() / "db").string();
  const std::string script = caminhoFonte("scripts/db.sh");
  std::string saida = (dir.caminho() / "porta").string();
  ASSERT_EQ(std::system((script + " start " + pastaBanco + " > " + saida + " 2>&1").c_str()), 0) << lerArquivo(saida);
  std::string porta = lerArquivo(saida);
  while (!porta.empty() && (porta.back() == '\n' || porta.back() == '\r')) porta.pop_back();
  struct Parar {
    std::string comando;
    ~Parar() { (void)std::system(comando.c_str()); }
  } parar{script + " stop " + pastaBanco + " > /dev/null 2>&1"};

  setenv("TEST_DB_HOST", "127.0.0.1", 1);
  setenv("TEST_DB_PORT", porta.c_str(), 1);
  setenv("TEST_DB_USER", "estacao", 1);
  setenv("TEST_DB_PASS", "estacao", 1);
  SudoFalso sudo;
  {
    BancoTeste banco;
    SiteLocal site(banco, Ambiente{{"PATH", sudo.path()}});
    ASSERT_TRUE(site.pronto());
    ASSERT_EQ(std::system((script + " stop " + pastaBanco + " > /dev/null 2>&1").c_str()), 0);
    for (const char* acao : {"limpar_ocorrencias", "limpar_amostras", "desligar", "reiniciar"}) {
      EXPECT_TRUE(respondeuJSON(site.post("/api/sistema", std::string(R"({"acao":")") + acao + "\"}"), kSucesso)) << acao;
    }
    EXPECT_TRUE(esperarAte([&] { return sudo.chamadas() == "shutdown -h now\nreboot\n" || sudo.chamadas() == "reboot\nshutdown -h now\n"; }))
        << sudo.chamadas();
    // Start it again so the test database can be dropped.
    ASSERT_EQ(std::system((script + " start " + pastaBanco + " > /dev/null 2>&1").c_str()), 0);
  }
}
