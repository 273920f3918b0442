// "/api/rede" through the site's route table in this process: the first networks row, the equipment number
// and the eth0 interface file (pointed at a temporary path).
#include <filesystem>

#include "common/json_texto.h"
#include "tests/apoio/processo.h"
#include "tests/web_site_local.h"

using namespace estacao;

namespace {
// Reply for the seeded schema. id is a number but id_equipamento is text, and the ip column is
// named ip_local in the JSON.
const std::string kSemeada =
    R"({"id":1,"id_equipamento":"1","ip_local":"192.168.1.2","netmask":"255.255.252.0","gateway":"192.168.0.1","cdn_central":"192.168.0.204"})";

// Expected interface file, compared byte for byte: a static eth0 stanza, four-space indents and
// fixed DNS servers.
std::string arquivoEsperado(const std::string& ip, const std::string& mascara, const std::string& gateway) {
  return "allow-hotplug eth0\niface eth0 inet static\n    address " + ip + "\n    netmask " + mascara +
         "\n    gateway " + gateway + "\n    dns-nameserver 1.1.1.1 8.8.8.8\n";
}

// All networks rows, ordered by id, as one string such as "1,…;9,…". It shows which row changed
// and that the others did not.
std::string redes(BancoTeste& b) {
  return b.valor("SELECT GROUP_CONCAT(CONCAT_WS(',', id, ip, netmask, gateway, cdn_central) ORDER BY id SEPARATOR ';') FROM networks");
}

// Members are built in declaration order: the temporary directory, then the file path inside it,
// then the site configured with that path. The file does not exist until a POST writes it
// (FalhasDoBanco relies on that).
struct Rede {
  DiretorioTemporario dir;
  std::string arquivo = (dir.caminho() / "eth0").string();
  SiteLocal site{Ambiente{{"ETH0_INTERFACE_FILE", arquivo}}};
};
}  // namespace

TEST(ApiRede, LeAPrimeiraLinhaEONumeroDoEquipamento) {
  Rede r;
  auto& site = r.site;
  ASSERT_TRUE(site.pronto());
  // With the seeded rows, GET returns row 1 and equipment number "1".
  EXPECT_TRUE(respondeuJSON(site.get("/api/rede"), kSemeada + "\n"));

  // The number travels as text; text values get the site's escapes; only the lowest id counts.
  site.banco.sql(
      "UPDATE configuracoes_sistema SET id_equipamento = -42 WHERE id = 1;"
      "UPDATE networks SET cdn_central = 'central<x>&y/api' WHERE id = 1;"
      "INSERT INTO networks (id, ip, netmask, gateway, cdn_central) VALUES (7, '10.0.0.7', '255.0.0.0', '10.0.0.1', 'outra')");
  // Row 7 is ignored. -42 comes back as the text "-42", and the central address is escaped, with
  // the slash left as is.
  EXPECT_TRUE(respondeuJSON(
      site.get("/api/rede"),
      R"({"id":1,"id_equipamento":"-42","ip_local":"192.168.1.2","netmask":"255.255.252.0","gateway":"192.168.0.1","cdn_central":"central\u003cx\u003e\u0026y/api"})"
      "\n"));

  // Without row 1 (or with a NULL there) the number is empty text, not an error.
  site.banco.sql("UPDATE configuracoes_sistema SET id_equipamento = NULL WHERE id = 1");
  auto semNumero = site.get("/api/rede");
  ASSERT_TRUE(semNumero);
  // A NULL number is reported as "".
  EXPECT_NE(semNumero->body.find(R"("id_equipamento":"",)"), std::string::npos) << semNumero->body;
  // With no configuration rows at all, the reply is still 200 with "".
  site.banco.sql("DELETE FROM configuracoes_sistema");
  semNumero = site.get("/api/rede");
  ASSERT_TRUE(semNumero);
  EXPECT_EQ(semNumero->status, 200);
  EXPECT_NE(semNumero->body.find(R"("id_equipamento":"",)"), std::string::npos) << semNumero->body;
}

TEST(ApiRede, GravaTabelaNumeroEArquivo) {
  Rede r;
  auto& site = r.site;
  ASSERT_TRUE(site.pronto());
  // Row 9 has a higher id, so it must stay untouched even though the body names it.
  site.banco.sql("INSERT INTO networks (id, ip, netmask, gateway, cdn_central) VALUES (9, '10.0.0.9', '255.0.0.0', '10.0.0.1', 'outra')");
  const std::string corpo =
      R"({"id":9,"id_equipamento":"42","ip_local":"10.1.2.3","netmask":"255.255.0.0","gateway":"10.1.0.1","cdn_central":"central.exemplo/api/telemetria"})";
  EXPECT_TRUE(respondeuJSON(site.post("/api/rede", corpo), R"({"status":"atualizado"})"));
  // The lowest id is the one written, whatever "id" the body carries.
  EXPECT_EQ(redes(site.banco), "1,10.1.2.3,255.255.0.0,10.1.0.1,central.exemplo/api/telemetria;9,10.0.0.9,255.0.0.0,10.0.0.1,outra");
  // The number from the body is stored in configuration row 1.
  EXPECT_EQ(site.banco.valor("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "42");
  // The interface file now holds the new address, mask and gateway.
  EXPECT_EQ(lerArquivo(r.arquivo), arquivoEsperado("10.1.2.3", "255.255.0.0", "10.1.0.1"));
  // Success is logged with this exact line.
  EXPECT_TRUE(esperarAte([&] { return site.log().find("[REDE] Arquivo eth0 atualizado com sucesso no Linux.\n") != std::string::npos; }))
      << site.log();
  EXPECT_TRUE(respondeuJSON(
      site.get("/api/rede"),
      R"({"id":1,"id_equipamento":"42","ip_local":"10.1.2.3","netmask":"255.255.0.0","gateway":"10.1.0.1","cdn_central":"central.exemplo/api/telemetria"})"
      "\n"));

  // An equipment number that is not a whole number leaves the stored one alone;
  // the rest is still saved. A signed number is taken.
  struct Caso {
    std::string numero, guardado;
  } casos[] = {{"abc", "42"}, {"", "42"}, {"4 2", "42"}, {"2147483648", "42"}, {"+17", "17"}, {"-3", "-3"}};
  // A new address each round proves the row and file were rewritten in that round, whether or not
  // the number changed.
  int n = 0;
  for (const auto& c : casos) {
    std::string ip = "10.9.9." + std::to_string(++n);
    std::string b = R"({"id_equipamento":")" + c.numero + R"(","ip_local":")" + ip +
                    R"(","netmask":"255.255.255.0","gateway":"10.9.9.254","cdn_central":""})";
    EXPECT_TRUE(respondeuJSON(site.post("/api/rede", b), R"({"status":"atualizado"})")) << b;
    EXPECT_EQ(site.banco.valor("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), c.guardado) << b;
    EXPECT_EQ(site.banco.valor("SELECT ip FROM networks WHERE id = 1"), ip);
    EXPECT_EQ(lerArquivo(r.arquivo), arquivoEsperado(ip, "255.255.255.0", "10.9.9.254"));
  }
}

TEST(ApiRede, TabelaVaziaRecebeALinhaNoPrimeiroPost) {
  Rede r;
  auto& site = r.site;
  ASSERT_TRUE(site.pronto());
  site.banco.sql("DELETE FROM networks");
  // An empty table answers with a flag instead of a row.
  EXPECT_TRUE(respondeuJSON(site.get("/api/rede"), R"({"banco_vazio":true})"));
  const std::string corpo = R"({"id_equipamento":"5","ip_local":"172.16.0.2","netmask":"255.255.255.0","gateway":"172.16.0.1","cdn_central":"c"})";
  // The first POST inserts the row, with no id in the body.
  EXPECT_TRUE(respondeuJSON(site.post("/api/rede", corpo), R"({"status":"atualizado"})"));
  EXPECT_EQ(site.banco.contar("SELECT * FROM networks"), 1);
  EXPECT_EQ(site.banco.valor("SELECT CONCAT_WS(',', ip, netmask, gateway, cdn_central) FROM networks"),
            "172.16.0.2,255.255.255.0,172.16.0.1,c");
  EXPECT_TRUE(respondeuJSON(site.post("/api/rede", corpo), R"({"status":"atualizado"})"));
  // A second identical POST updates that row instead of adding another.
  EXPECT_EQ(site.banco.contar("SELECT * FROM networks"), 1);
}

TEST(ApiRede, CorpoOuEnderecoInvalidoNaoTocaEmNada) {
  Rede r;
  auto& site = r.site;
  ASSERT_TRUE(site.pronto());
  // A marker content, so any rewrite of the file would be noticed.
  escreverArquivo(r.arquivo, "original\n");
  const std::string antes = redes(site.banco);
  // Builds the body through Json so strings such as an address with an embedded newline are
  // encoded correctly.
  auto corpo = [](const std::string& ip, const std::string& mascara, const std::string& gw) {
    Json j;
    j["id_equipamento"] = "9";
    j["ip_local"] = ip;
    j["netmask"] = mascara;
    j["gateway"] = gw;
    j["cdn_central"] = "c";
    return j.dump();
  };
  // Refused bodies: empty, unparseable, an array, wrong field types, a missing address, an
  // embedded newline, an empty gateway, an octet of 256, too few or too many parts, a leading
  // space and non-numeric text.
  for (std::string b : {
           std::string(""), std::string("{"), std::string("[]"),
           std::string(R"({"id_equipamento":42,"ip_local":"10.0.0.2","netmask":"255.0.0.0","gateway":"10.0.0.1"})"),
           std::string(R"({"id":"1","ip_local":"10.0.0.2","netmask":"255.0.0.0","gateway":"10.0.0.1"})"),
           std::string(R"({"ip_local":10,"netmask":"255.0.0.0","gateway":"10.0.0.1"})"),
           corpo("10.0.0.2\nup reboot", "255.0.0.0", "10.0.0.1"), corpo("10.0.0.2", "255.0.0.0", ""),
           corpo("10.0.0.256", "255.0.0.0", "10.0.0.1"), corpo("10.0.0", "255.0.0.0", "10.0.0.1"),
           corpo("10.0.0.2", "255.0.0.0.0", "10.0.0.1"), corpo(" 10.0.0.2", "255.0.0.0", "10.0.0.1"),
           corpo("10.0.0.2", "máscara", "10.0.0.1"), std::string(R"({"netmask":"255.0.0.0","gateway":"10.0.0.1"})"),
       }) {
    // Every one is answered 400 with the same message.
    EXPECT_TRUE(respondeuErro(site.post("/api/rede", b), 400, "Payload inválido")) << b;
  }
  // No refused body changed the rows, the number, the file or the log.
  EXPECT_EQ(redes(site.banco), antes);
  EXPECT_EQ(site.banco.valor("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "1");
  EXPECT_EQ(lerArquivo(r.arquivo), "original\n");
  EXPECT_EQ(site.log().find("[REDE]"), std::string::npos);

  // Only GET and POST are served here; other methods get 405 and change nothing.
  for (const char* m : {"PUT", "DELETE"}) {
    EXPECT_TRUE(respondeuErro(site.pedir(m, "/api/rede", corpo("10.0.0.2", "255.0.0.0", "10.0.0.1")), 405,
                              "Método não suportado")) << m;
  }
  EXPECT_EQ(redes(site.banco), antes);
}

TEST(ApiRede, ArquivoQueNaoPodeSerEscritoResponde500) {
  // The row is saved, but the reply must not say "atualizado": the page would
  // ask for a reboot that brings the old addresses back.
  struct Caso {
    const char* nome;
    const char* arquivo;
    // Called with the fresh temporary directory before the site starts, to lay out the broken
    // path.
    void (*preparar)(const std::filesystem::path& dir);
  } casos[] = {
      {"pasta inexistente", "sem_pasta/eth0", [](const std::filesystem::path&) {}},
      {"link para pasta inexistente", "eth0",
       [](const std::filesystem::path& d) { std::filesystem::create_symlink("sem_pasta/eth0", d / "eth0"); }},
      {"laço de links", "eth0",
       [](const std::filesystem::path& d) {
         // eth0 and b point at each other, so resolving eth0 never ends.
         std::filesystem::create_symlink("b", d / "eth0");
         std::filesystem::create_symlink("eth0", d / "b");
       }},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case gets its own directory and site, so one layout cannot affect the next.
    DiretorioTemporario dir;
    c.preparar(dir.caminho());
    const std::string arquivo = (dir.caminho() / c.arquivo).string();
    SiteLocal site(Ambiente{{"ETH0_INTERFACE_FILE", arquivo}});
    // The site still starts although its interface file cannot be written.
    ASSERT_TRUE(site.pronto()) << site.log();
    const std::string ip = "10.1.2." + std::to_string(++n);
    const std::string corpo =
        R"({"id_equipamento":"8","ip_local":")" + ip + R"(","netmask":"255.255.0.0","gateway":"10.1.0.1","cdn_central":"c"})";
    // The reply is a 500 rather than "atualizado", and an error naming the configured path is
    // logged.
    EXPECT_TRUE(respondeuErro(site.post("/api/rede", corpo), 500, "Erro ao gravar o arquivo de rede"));
    EXPECT_TRUE(esperarAte([&] { return site.log().find("[ERRO] Falha ao reescrever " + arquivo + ": ") != std::string::npos; }))
        << site.log();
    EXPECT_EQ(site.log().find("[REDE]"), std::string::npos);
    // Both database writes have already happened by the time the file write fails.
    EXPECT_EQ(site.banco.valor("SELECT ip FROM networks WHERE id = 1"), ip);
    EXPECT_EQ(site.banco.valor("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "8");
  }
}

TEST(ApiRede, LinkSimbolicoTemOAlvoSubstituidoEContinuaLink) {
  // The installed layout links the interface file into a directory the
  // service may write; relative links resolve from the link's own directory.
  DiretorioTemporario dir;
  std::filesystem::create_directories(dir.caminho() / "etc" / "interfaces.d");
  std::filesystem::create_directories(dir.caminho() / "rede");
  escreverArquivo(dir.caminho() / "rede" / "eth0", "antigo\n");
  // The target is relative, so it resolves from etc/interfaces.d up two levels to rede/eth0.
  std::filesystem::create_symlink("../../rede/eth0", dir.caminho() / "etc" / "interfaces.d" / "eth0");
  const std::string link = (dir.caminho() / "etc" / "interfaces.d" / "eth0").string();
  SiteLocal site(Ambiente{{"ETH0_INTERFACE_FILE", link}});
  ASSERT_TRUE(site.pronto());
  // An empty equipment number is allowed alongside a valid address.
  const std::string corpo = R"({"id_equipamento":"","ip_local":"10.1.2.3","netmask":"255.255.0.0","gateway":"10.1.0.1","cdn_central":"c"})";
  EXPECT_TRUE(respondeuJSON(site.post("/api/rede", corpo), R"({"status":"atualizado"})"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // The link itself, with its original relative target text, survives the write.
  EXPECT_EQ(std::filesystem::read_symlink(link), std::filesystem::path("../../rede/eth0"));
  // The new content lands in the file the link points to.
  EXPECT_EQ(lerArquivo(dir.caminho() / "rede" / "eth0"), arquivoEsperado("10.1.2.3", "255.255.0.0", "10.1.0.1"));
  // Nothing written beside the link.
  int nomes = 0;
  // Counts every entry beside the link; only the link itself may be there.
  for (const auto& e : std::filesystem::directory_iterator(dir.caminho() / "etc" / "interfaces.d")) ++nomes, (void)e;
  EXPECT_EQ(nomes, 1);
}

TEST(ApiRede, FalhasDoBanco) {
  Rede r;
  auto& site = r.site;
  ASSERT_TRUE(site.pronto());
  // A constraint the central address breaks makes the update, then the insert, fail.
  site.banco.sql("ALTER TABLE networks ADD CONSTRAINT cdn_curto CHECK (CHAR_LENGTH(cdn_central) < 20)");
  const std::string longo = R"({"ip_local":"10.1.2.3","netmask":"255.255.0.0","gateway":"10.1.0.1","cdn_central":"um endereço longo demais para a coluna"})";
  // The update failed, and the interface file was never created: the file is only written after
  // the row is saved.
  EXPECT_TRUE(respondeuErro(site.post("/api/rede", longo), 500, "Erro ao atualizar configurações de rede"));
  EXPECT_FALSE(std::filesystem::exists(r.arquivo));
  site.banco.sql("DELETE FROM networks");
  // With the table empty the insert path is taken and fails the same way, leaving no row.
  EXPECT_TRUE(respondeuErro(site.post("/api/rede", longo), 500, "Erro ao inserir configurações de rede"));
  EXPECT_EQ(site.banco.contar("SELECT * FROM networks"), 0);
  EXPECT_FALSE(std::filesystem::exists(r.arquivo));
  site.banco.sql("DROP TABLE networks");
  // A missing table makes GET fail with 500.
  EXPECT_TRUE(respondeuErro(site.get("/api/rede"), 500, "Erro ao consultar redes"));
}

// An equipment number the database refuses is a 500, reported after the
// network row and the file are both saved (they never disagree).
TEST(ApiRede, NumeroDoEquipamentoRecusadoResponde500) {
  Rede r;
  auto& site = r.site;
  ASSERT_TRUE(site.pronto());
  // The trigger refuses any update of configuracoes_sistema, so only the number write fails.
  site.banco.sql(
      "CREATE TRIGGER recusa_numero BEFORE UPDATE ON configuracoes_sistema FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado pelo teste'");
  const std::string corpo =
      R"({"id_equipamento":"42","ip_local":"10.1.2.3","netmask":"255.255.0.0","gateway":"10.1.0.1","cdn_central":"c"})";
  EXPECT_TRUE(respondeuErro(site.post("/api/rede", corpo), 500, "Erro ao gravar o número do equipamento"));
  // The stored number keeps its seeded value, 1.
  EXPECT_EQ(site.banco.valor("SELECT id_equipamento FROM configuracoes_sistema WHERE id = 1"), "1");
  // The row and the file were written before the number, so they match each other.
  EXPECT_EQ(site.banco.valor("SELECT ip FROM networks WHERE id = 1"), "10.1.2.3");
  EXPECT_EQ(lerArquivo(r.arquivo), arquivoEsperado("10.1.2.3", "255.255.0.0", "10.1.0.1"));
  // The database error text, with its code and state, is carried into the log line.
  EXPECT_NE(site.log().find("[ERRO] Falha ao gravar id_equipamento: Error 1644 (45000): recusado pelo teste\n"), std::string::npos) << site.log();
}
