// What the site says when things fail, and what it tells about the station:
// the database stopped under the running site (one reachability answer, a
// login page that does not blame the password, no table name in any reply),
// the station's facts, and the logged-in user's password change.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "tests/apoio/opcoes.h"
#include "tests/web_site_proprio.h"
#include "web/site/fatos_estacao.h"
#include "web/site/opcoes_web.h"

using namespace estacao;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Every table the station's schema and the site's own schema create.
std::vector<std::string> nomesDeTabelas() {
  std::vector<std::string> nomes;
  const std::regex criar(R"(CREATE TABLE IF NOT EXISTS\s+`?(\w+)`?)", std::regex::icase);
  for (const char* arquivo : {"sql/schema.sql", "sql/web.sql"}) {
    std::string texto = lerArquivo(caminhoFonte(arquivo));
    for (std::sregex_iterator i(texto.begin(), texto.end(), criar), fim; i != fim; ++i) nomes.push_back((*i)[1]);
  }
  return nomes;
}

std::string corpo(const httplib::Result& r) { return r ? r->body : std::string(); }
int status(const httplib::Result& r) { return r ? r->status : -1; }

nlohmann::json json(const httplib::Result& r) {
  auto j = nlohmann::json::parse(corpo(r), nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << corpo(r);
  return j;
}

bool bancoDisponivel(const SiteProprio& site) {
  auto j = nlohmann::json::parse(corpo(site.pedir("GET", "/api/estacao/banco", "", kTipoJSON, false)), nullptr, false);
  return !j.is_discarded() && j.value("banco_disponivel", false);
}

const std::string kLoginForm = "application/x-www-form-urlencoded";

}  // namespace

TEST(BancoFora, UmAvisoUmaPaginaDeLoginHonestaENenhumNomeDeTabela) {
  SiteProprio site;
  ASSERT_TRUE(site.pronto());
  const auto tabelas = nomesDeTabelas();
  ASSERT_GT(tabelas.size(), 5u);

  // Asked without a session: the login page needs the answer.
  EXPECT_TRUE(respondeuJSON(site.pedir("GET", "/api/estacao/banco", "", kTipoJSON, false),
                            R"({"banco_disponivel":true})" "\n"));

  ASSERT_TRUE(site.servidor.parar());
  ASSERT_TRUE(esperarAte([&] { return !bancoDisponivel(site); }));
  EXPECT_EQ(site.captura_.contar("[DB] Banco de dados inacessível: "), 1u) << site.log();

  // The right password while the database is down: the reply stays the
  // failed-login redirect, no session is made, and the login page carries
  // the message for this case next to the one for a wrong password.
  auto login = site.pedir("POST", "/login", "username=admin&password=" + std::string(kSenhaAdminTeste), kLoginForm,
                          false);
  EXPECT_EQ(status(login), 303);
  EXPECT_EQ(login->get_header_value("Location"), "/?erro=1");
  EXPECT_FALSE(login->has_header("Set-Cookie"));
  auto pagina = site.pedir("GET", "/?erro=1", "", kTipoJSON, false);
  EXPECT_EQ(status(pagina), 200);
  EXPECT_THAT(corpo(pagina), HasSubstr("A estação não consegue conferir senhas agora"));
  EXPECT_THAT(corpo(pagina), HasSubstr("/api/estacao/banco"));

  // Hostile and ordinary requests while the database is down: whatever the
  // status, no reply names a table.
  struct Pedido {
    std::string metodo, caminho, corpo;
  } pedidos[] = {
      {"GET", "/api/config", ""},
      {"POST", "/api/config", R"({"id_equipamento":1,"tempo_amostra_minutos":15})"},
      {"POST", "/api/config", R"({"id_equipamento":"1'; DROP TABLE usuarios; --"})"},
      {"POST", "/api/faixas/gravar", R"({"numero_faixa":3,"esta_ativa":1,"distancia_laco_cm":400})"},
      {"POST", "/api/faixas/gravar", R"({"numero_faixa":"leituras_trafego"})"},
      {"GET", "/api/amostras/busca?inicio=2024-01-01T00:00'%20OR%201=1--&pagina=-3", ""},
      {"GET", "/api/rede", ""},
      {"POST", "/api/rede",
       R"({"id":1,"id_equipamento":"2","ip_local":"10.0.0.2","netmask":"255.255.255.0","gateway":"10.0.0.1","cdn_central":"10.0.0.9"})"},
      {"POST", "/api/sistema", R"({"acao":"limpar_ocorrencias"})"},
      {"POST", "/api/sistema", R"({"acao":"amostras_geradas"})"},
      {"GET", "/api/metrics/amostra", ""},
      {"GET", "/api/metrics/passagem", ""},
      {"GET", "/api/estacao/disco", ""},
      {"GET", "/api/estacao/fatos", ""},
      {"POST", "/api/usuario/senha", R"({"senha_atual":"x","senha_nova":"outra-senha-1"})"},
      {"GET", "/dashboard", ""},
      {"GET", "/configuracoes_sistema", ""},
  };
  for (const auto& p : pedidos) {
    auto r = site.pedir(p.metodo, p.caminho, p.corpo);
    ASSERT_TRUE(r) << p.caminho;
    for (const auto& t : tabelas) {
      EXPECT_THAT(r->body, Not(HasSubstr(t))) << p.metodo << " " << p.caminho << " " << p.corpo;
    }
  }
  // The one exception is the lane listing's failure reply, whose text is
  // fixed for its clients; the pages never show a 5xx reply's text.
  EXPECT_TRUE(respondeuErro(site.pedir("GET", "/api/faixas/listar"), 500, "Erro ao listar faixas_configuracao"));

  // The password change says the database is the reason.
  EXPECT_TRUE(respondeuErro(site.pedir("POST", "/api/usuario/senha",
                                       R"({"senha_atual":"Teste123","senha_nova":"outra-senha-1"})"),
                            503, "O banco de dados está inacessível; a senha não foi alterada."));
  auto fatos = json(site.pedir("GET", "/api/estacao/fatos"));
  EXPECT_EQ(fatos["banco_disponivel"], false);
  EXPECT_TRUE(fatos["serial"]["ultima_passagem"].is_null());
  EXPECT_TRUE(fatos["disco"]["dias_retencao"].is_null());
  // The state change was said once, however often it was asked.
  EXPECT_EQ(site.captura_.contar("[DB] Banco de dados inacessível: "), 1u) << site.log();

  ASSERT_TRUE(site.servidor.iniciar());
  ASSERT_TRUE(esperarAte([&] { return bancoDisponivel(site); }));
  EXPECT_EQ(site.captura_.contar("[DB] Banco de dados acessível de novo."), 1u) << site.log();
  auto deNovo = site.pedir("POST", "/login", "username=admin&password=" + std::string(kSenhaAdminTeste), kLoginForm,
                           false);
  EXPECT_EQ(status(deNovo), 303);
  EXPECT_EQ(deNovo->get_header_value("Location"), "/dashboard");
}

TEST(TrocaSenha, ExigeASenhaAtualEGravaANovaEmBcrypt) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  const std::string hashAntes = site.banco.valor("SELECT senha FROM usuarios WHERE login = 'admin'");
  const std::string nova = "nova-senha-da-estacao";

  struct Recusa {
    std::string corpo;
    int status;
    std::string texto;
  } recusas[] = {
      {R"({"senha_atual":"errada","senha_nova":"nova-senha-da-estacao"})", 403,
       "A senha atual não confere; a senha não foi alterada."},
      {R"({"senha_nova":"nova-senha-da-estacao"})", 403, "A senha atual não confere; a senha não foi alterada."},
      {R"({"senha_atual":"Teste123","senha_nova":"curta"})", 400, "A nova senha precisa ter de 8 a 72 caracteres"},
      {R"({"senha_atual":"Teste123","senha_nova":")" + std::string(73, 'x') + "\"}", 400,
       "A nova senha precisa ter de 8 a 72 caracteres"},
      {R"({"senha_atual":"Teste123","senha_nova":12345678})", 400, "Payload inválido"},
      {"{", 400, "Payload inválido"},
  };
  for (const auto& c : recusas) {
    EXPECT_TRUE(respondeuErro(site.post("/api/usuario/senha", c.corpo), c.status, c.texto)) << c.corpo;
  }
  EXPECT_EQ(site.banco.valor("SELECT senha FROM usuarios WHERE login = 'admin'"), hashAntes);
  EXPECT_TRUE(respondeuErro(site.get("/api/usuario/senha"), 405, "Método não suportado"));
  EXPECT_THAT(site.log(), HasSubstr("[AUTH] Troca de senha recusada para o usuário id 1: senha atual errada"));
  EXPECT_THAT(site.log(), Not(HasSubstr("errada\"")));  // no password in the log

  EXPECT_TRUE(respondeuJSON(site.post("/api/usuario/senha", R"({"senha_atual":"Teste123","senha_nova":")" + nova + "\"}"),
                            R"({"status":"atualizado"})"));
  const std::string hashDepois = site.banco.valor("SELECT senha FROM usuarios WHERE login = 'admin'");
  EXPECT_NE(hashDepois, hashAntes);
  EXPECT_TRUE(hashDepois.starts_with("$2b$10$")) << hashDepois;
  EXPECT_THAT(hashDepois, Not(HasSubstr(nova)));

  auto entrar = [&](const std::string& senha) {
    auto r = site.pedir("POST", "/login", "username=admin&password=" + senha, "application/x-www-form-urlencoded");
    return r ? r->get_header_value("Location") : std::string();
  };
  EXPECT_EQ(entrar(nova), "/dashboard");
  EXPECT_EQ(entrar(kSenhaAdminTeste), "/?erro=1");
  // The old password no longer changes it either.
  EXPECT_TRUE(respondeuErro(site.post("/api/usuario/senha", R"({"senha_atual":"Teste123","senha_nova":"terceira-senha"})"),
                            403, "A senha atual não confere; a senha não foi alterada."));
}

TEST(TrocaSenha, SoComSessao) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  site.token.clear();
  auto r = site.post("/api/usuario/senha", R"({"senha_atual":"Teste123","senha_nova":"nova-senha-da-estacao"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/");
  EXPECT_EQ(site.get("/api/estacao/fatos")->status, 303);
}

TEST(FatosEstacao, RelogioVersaoSerialEDisco) {
  SiteLocal site;
  ASSERT_TRUE(site.pronto());
  DiretorioTemporario dir;
  const auto uptime = dir.caminho() / "uptime";
  std::ofstream(uptime) << "93784.55 1000.00\n";
  FontesFatos& fontes = site.ctx->fontesFatos;
  fontes.tempoLigado = uptime.string();

  // A pseudo-terminal stands in for the serial line: this process holds its
  // slave side open, as the collector holds the port.
  int mestre = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(mestre, 0);
  ASSERT_EQ(grantpt(mestre), 0);
  ASSERT_EQ(unlockpt(mestre), 0);
  const std::string escravo = ptsname(mestre);
  int porta = open(escravo.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(porta, 0);
  fontes.portaSerial = escravo;

  site.banco.sql(
      "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
      "tempo_ocupacao_ms, data_hora_registro) VALUES (1, 2, 100, 2, 300, '2026-03-04 05:06:07'), "
      "(2, 3, 100, 2, 300, '2026-03-04 05:06:08');"
      "INSERT INTO progresso_coletor (id, recebido_ate, atualizado_em) VALUES (1, '2026-03-04 05:06:09', "
      "'2026-03-04 05:06:10');"
      "INSERT INTO estado_disco (id, dias_ate_cheio, atualizado_em) VALUES (1, 42, NOW())");

  auto f = json(site.get("/api/estacao/fatos"));
  EXPECT_EQ(f["serial"]["dispositivo"], escravo);
  EXPECT_EQ(f["serial"]["aberta"], true);
  EXPECT_EQ(f["serial"]["ultima_passagem"], "2026-03-04 05:06:08");
  EXPECT_EQ(f["serial"]["coletor_atualizado_em"], "2026-03-04 05:06:10");
  EXPECT_EQ(f["disco"]["dias_retencao"], 42);
  EXPECT_EQ(f["ligada_ha_segundos"], 93784);
  EXPECT_EQ(f["banco_disponivel"], true);
  EXPECT_EQ(f["faixas_placa"], 8);
  EXPECT_GE(f["site_ha_segundos"].get<long long>(), 0);

  // The version is the project's, as the build declares it.
  std::smatch m;
  std::string cmake = lerArquivo(caminhoFonte("CMakeLists.txt"));
  ASSERT_TRUE(std::regex_search(cmake, m, std::regex(R"(project\(\w+ VERSION ([0-9.]+))")));
  EXPECT_EQ(f["versao"], m[1].str());

  // Clock and zone: the local time of now, in the zone the process runs in.
  auto lida = lerDataHora(f["hora_local"].get<std::string>());
  ASSERT_TRUE(lida);
  EXPECT_LT(std::chrono::abs(*lida - relogioSistema().agora()), std::chrono::minutes(2));
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    EXPECT_EQ(f["fuso_horario"], std::string(tz));
  }
  EXPECT_TRUE(std::regex_match(f["deslocamento_utc"].get<std::string>(), std::regex(R"([+-]\d\d:\d\d)")));

  // Free space: of the database's file system, in GB, no more than it holds.
  std::string datadir = site.banco.valor("SELECT @@datadir");
  struct statvfs s {};
  ASSERT_EQ(statvfs(datadir.c_str(), &s), 0);
  ASSERT_TRUE(f["disco"]["livre_gb"].is_number()) << f.dump();
  EXPECT_GT(f["disco"]["livre_gb"].get<double>(), 0);
  EXPECT_LE(f["disco"]["livre_gb"].get<double>(), static_cast<double>(s.f_blocks) * s.f_frsize / 1e9 + 0.05);

  // The port let go, a port that is not there, and a check that cannot tell.
  close(porta);
  EXPECT_EQ(json(site.get("/api/estacao/fatos"))["serial"]["aberta"], false);
  fontes.portaSerial = (dir.caminho() / "ttyNada").string();
  EXPECT_EQ(json(site.get("/api/estacao/fatos"))["serial"]["aberta"], false);
  fontes.portaAberta = [](const std::string&) { return std::optional<bool>(); };
  EXPECT_TRUE(json(site.get("/api/estacao/fatos"))["serial"]["aberta"].is_null());
  close(mestre);

  // Nothing known yet: no passage, no progress row, no disk projection, no uptime file.
  site.banco.sql("TRUNCATE TABLE leituras_trafego; DELETE FROM progresso_coletor; DELETE FROM estado_disco");
  fontes.tempoLigado = (dir.caminho() / "sem-uptime").string();
  auto vazio = json(site.get("/api/estacao/fatos"));
  EXPECT_TRUE(vazio["serial"]["ultima_passagem"].is_null());
  EXPECT_TRUE(vazio["serial"]["coletor_atualizado_em"].is_null());
  EXPECT_TRUE(vazio["disco"]["dias_retencao"].is_null());
  EXPECT_TRUE(vazio["ligada_ha_segundos"].is_null());
}

TEST(FatosEstacao, FaixasDaPlaca) {
  // 0: a value the start refuses with a line naming it.
  struct Caso {
    const char* valor;
    int esperado;
  } casos[] = {{"", 8}, {"6", 6}, {"16", 16}, {"255", 255}, {"0", 0}, {"-2", 0}, {"seis", 0}, {"4.5", 0}, {"256", 0}};
  for (const auto& c : casos) {
    auto v = lerOpcoes(opcoesWeb(), {{"FAIXAS_PLACA", c.valor}});
    if (c.esperado == 0) {
      ASSERT_FALSE(v) << c.valor;
      EXPECT_EQ(v.error().texto, "FAIXAS_PLACA=\"" + std::string(c.valor) + "\": use um número inteiro de 1 a 255");
    } else {
      ASSERT_TRUE(v) << c.valor << ": " << v.error().texto;
      EXPECT_EQ(lerFontesFatos(*v).faixasPlaca, c.esperado) << c.valor;
    }
  }
  EXPECT_EQ(lerFontesFatos(lerOpcoes(opcoesWeb(), {{"SERIAL_DEVICE", "/dev/ttyUSB0"}}).value()).portaSerial,
            "/dev/ttyUSB0");
  EXPECT_EQ(lerFontesFatos(opcoesDe(opcoesWeb())).portaSerial, "/dev/ttyS1");
}
