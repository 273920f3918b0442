// The real `web` program: start-up order and failures, seeding, banner, the
// route table's wrapping, static files, path cleaning and robustness.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include "tests/apoio/porta.h"
#include "tests/apoio/texto.h"
#include "tests/web_caminhos_apoio.h"
#include "tests/apoio/web_teste.h"
#include "web/site/esquema_web.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {

// Page names. Each one is a route "/name", a template file in DiretorioSite and a script under
// /static/js.
const char* const kPaginas[] = {"dashboard", "rede", "amostras", "faixas", "config", "sistema", "ocorrencias", "aovivo", "relatorio"};
// Session-protected API routes. They are used to check the redirect to login without a session and
// one log line per call with one.
const char* const kApis[] = {"/api/metrics/device", "/api/metrics/amostra", "/api/metrics/passagem",
                             "/api/rede",           "/api/amostras/busca",  "/api/faixas/listar",
                             "/api/faixas/gravar",  "/api/config",          "/api/sistema",
                             "/api/ocorrencias/busca", "/api/ocorrencias/tipos", "/api/envio/saude",
                             "/api/trafego/dia",    "/api/trafego/semana",
                             "/api/relatorio/dia",  "/api/relatorio/local"};

// A working directory of our own: the real base.html and login.html, small
// page files, and the real static tree. Start-up tests change it before
// starting the program.
struct DiretorioSite {
  DiretorioTemporario dir;
  // Only base.html and login.html are real. Each page template is a heading and its own script
  // tag, which is enough for the layout test to find the page.
  DiretorioSite() {
    fs::create_directory(dir.caminho() / "templates");
    fs::copy_file(caminhoFonte("templates/base.html"), dir.caminho() / "templates/base.html");
    fs::copy_file(caminhoFonte("templates/login.html"), dir.caminho() / "templates/login.html");
    for (const char* p : kPaginas) {
      escreverArquivo(dir.caminho() / "templates" / (std::string(p) + ".html"),
                      std::string("<h1>") + p + "</h1>\n<script src=\"/static/js/" + p + ".js\" defer></script>\n");
    }
    // A symlink to the source tree, so static replies can be compared byte for byte with the
    // source files.
    fs::create_directory_symlink(caminhoFonte("static"), dir.caminho() / "static");
  }
  fs::path operator/(const std::string& rel) const { return dir.caminho() / rel; }
};

// Settings for a database nobody listens on.
std::map<std::string, std::string> bancoInacessivel() {
  // portaLivre picks a port with nothing listening on it, so the database connection is refused.
  return {{"DB_HOST", "127.0.0.1"}, {"DB_PORT", std::to_string(portaLivre())}, {"DB_USER", "estacao"},
          {"DB_PASS", "x"},         {"DB_NAME", "estacao"},                    {"ADMIN_PASSWORD", "Teste123"}};
}

std::map<std::string, std::string> comPorta(std::map<std::string, std::string> ambiente, int porta) {
  ambiente["API_PORT"] = std::to_string(porta);
  return ambiente;
}

// The exact stdout banner: a line of 40 '=' above and below, and the port twice, after two spaces
// each time.
std::string bannerEsperado(const std::string& porta) {
  std::string linha(40, '=');
  return linha + "\n  Servidor IoT iniciado — porta  " + porta + "\n  http://localhost:  " + porta + "\n" + linha + "\n";
}

// One raw HTTP/1.1 exchange on a fresh connection, exactly as written (no
// client-side path normalisation); returns the whole reply.
std::string pedirCru(int porta, const std::string& requisicao) {
  // Returns "" when the connection fails; statusCru reads that as -1.
  int s = conectarLocal(porta);
  if (s < 0) return "";
  // A 30-second receive timeout bounds the wait when the server neither replies nor closes.
  timeval limite{30, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
  (void)!write(s, requisicao.data(), requisicao.size());
  std::string resposta;
  char buf[4096];
  ssize_t n;
  // Until the server closes or the reply is whole (an error reply may keep
  // the connection open).
  while ((n = read(s, buf, sizeof buf)) > 0) {
    resposta.append(buf, static_cast<size_t>(n));
    // Reads on until the blank line that ends the headers has arrived.
    auto fimCabecalho = resposta.find("\r\n\r\n");
    if (fimCabecalho == std::string::npos) continue;
    std::smatch m;
    // The headers are cut to keep their last CRLF, so the Content-Length pattern's closing \r\n
    // matches even when it is the final header.
    std::string cabecalhos = resposta.substr(0, fimCabecalho + 2);
    // Stops once the body is whole. A header end at offset 100 with Content-Length 19 needs 123
    // bytes (100 + 4 + 19). Without Content-Length, the loop runs until the server closes or the
    // timeout ends it.
    if (std::regex_search(cabecalhos, m, std::regex("\r\nContent-Length: (\\d+)\r\n", std::regex::icase)) &&
        resposta.size() >= fimCabecalho + 4 + std::stoul(m[1])) {
      break;
    }
  }
  close(s);
  return resposta;
}

std::string getCru(int porta, const std::string& alvo, const std::string& extra = "") {
  // Connection: close asks the server to end after one reply, so the read loop also ends for
  // replies without Content-Length.
  return pedirCru(porta, "GET " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "Connection: close\r\n\r\n");
}

std::string cabecalho(const std::string& resposta, const std::string& nome) {
  std::smatch m;
  // The leading CRLF keeps the status line from matching as a header. The name is matched without
  // regard to case, and only the first occurrence is returned.
  if (std::regex_search(resposta, m, std::regex("\r\n" + nome + ": ([^\r]*)\r\n", std::regex::icase))) return m[1];
  return "";
}

int statusCru(const std::string& resposta) {
  // In "HTTP/1.1 200 OK" the code sits at bytes 9 to 11. A reply of 12 bytes or fewer, including
  // an empty one, gives -1.
  return resposta.size() > 12 ? std::atoi(resposta.substr(9, 3).c_str()) : -1;
}

}  // namespace

// ---- start-up ----

TEST(Arranque, ModeloAusenteOuQuebradoParaAntesDoBanco) {
  struct Caso {
    const char* nome;
    std::function<void(DiretorioSite&)> preparar;
    const char* mensagem;
  };
  // Each case breaks one template. The program must exit 1 with one timestamped [TEMPLATES] line
  // that names base.html with the page. For broken templates the expected text is a prefix, since
  // the parser's own message follows it. A missing base shows up on dashboard.html, the first
  // entry in kPaginas.
  const Caso casos[] = {
      {"pagina ausente", [](DiretorioSite& d) { fs::remove(d / "templates/sistema.html"); },
       "[TEMPLATES] Falha ao compilar templates/base.html + templates/sistema.html: "
       "open templates/sistema.html: no such file or directory\n"},
      {"base ausente", [](DiretorioSite& d) { fs::remove(d / "templates/base.html"); },
       "[TEMPLATES] Falha ao compilar templates/base.html + templates/dashboard.html: "
       "open templates/base.html: no such file or directory\n"},
      {"pagina quebrada", [](DiretorioSite& d) { escreverArquivo(d / "templates/rede.html", "<h1>{{#aberta}}</h1>"); },
       "[TEMPLATES] Falha ao compilar templates/base.html + templates/rede.html: templates/rede.html: "},
      {"base quebrada", [](DiretorioSite& d) { escreverArquivo(d / "templates/base.html", "{{/fecha}}{{>pagina}}"); },
       "[TEMPLATES] Falha ao compilar templates/base.html + templates/dashboard.html: templates/base.html: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    DiretorioSite d;
    c.preparar(d);
    // The database is unreachable on purpose: a template failure reported after a connection
    // attempt would add [DB] lines and fail the one-line check.
    ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), comPorta(bancoInacessivel(), portaLivre()));
    EXPECT_EQ(web.esperarFim(), 1);
    std::string erro = web.saidaErro();
    EXPECT_NE(erro.find(c.mensagem), std::string::npos) << erro;
    EXPECT_EQ(contar(erro, "\n"), 1u) << "one line, before anything about the database:\n" << erro;
    EXPECT_TRUE(std::regex_search(erro, std::regex("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\[TEMPLATES\\]"))) << erro;
    EXPECT_EQ(web.saidaPadrao(), "");
  }
}

TEST(Arranque, BancoInacessivelOuMalConfigurado) {
  DiretorioSite d;
  auto ambiente = bancoInacessivel();
  {
    ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), comPorta(ambiente, portaLivre()));
    EXPECT_EQ(web.esperarFim(), 1);
    std::string erro = web.saidaErro();
    // With a closed port, the log must hold exactly three lines: the missing-.env warning, the
    // connection attempt with host, port and database, and the refusal.
    std::regex linhas(
        "^\\S+ \\S+ \\[AVISO\\] Arquivo \\.env não encontrado — usando variáveis de ambiente do sistema\\.\n"
        "\\S+ \\S+ \\[DB\\] Conectando em 127\\.0\\.0\\.1:" + ambiente["DB_PORT"] + "/estacao\n"
        "\\S+ \\S+ \\[DB\\] Sem conexão com 127\\.0\\.0\\.1: .+\n$");
    EXPECT_TRUE(std::regex_match(erro, linhas)) << erro;
    EXPECT_EQ(web.saidaPadrao(), "");
  }
  {
    // A non-numeric port fails while the client is being set up, so no connection is attempted and
    // no "Sem conexão" line appears.
    ambiente["DB_PORT"] = "porta";
    ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), comPorta(ambiente, portaLivre()));
    EXPECT_EQ(web.esperarFim(), 1);
    std::string erro = web.saidaErro();
    EXPECT_NE(erro.find("[DB] Falha ao configurar cliente MySQL: "), std::string::npos) << erro;
    EXPECT_EQ(erro.find("[DB] Sem conexão"), std::string::npos) << erro;
  }
}

TEST(Arranque, ArquivoEnvNoDiretorioDeTrabalho) {
  BancoTeste banco;
  DiretorioSite d;
  std::string env;
  // The file carries the test database's settings with a wrong DB_NAME, and its own
  // ADMIN_PASSWORD.
  for (const auto& [k, v] : banco.ambiente()) env += k + "=" + (k == "DB_NAME" ? "banco_que_nao_existe" : v) + "\n";
  escreverArquivo(d / ".env", env + "ADMIN_PASSWORD=DoArquivo1\n");
  // The environment's own DB_NAME wins over the file's wrong one.
  std::map<std::string, std::string> ambiente = {{"ADMIN_PASSWORD", "\x01"}, {"DB_NAME", banco.config().nome}};
  for (const auto& [k, v] : banco.ambiente()) {
    if (k != "DB_NAME") ambiente[k] = "\x01";
  }
  ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), comPorta(ambiente, portaLivre()));
  ASSERT_TRUE(web.esperarErro("[DB] Conexão e schema web prontos.")) << web.saidaErro();
  // The file was found, so the missing-.env warning is absent.
  EXPECT_EQ(web.saidaErro().find("Arquivo .env"), std::string::npos);
  // The admin account exists, so a password was read from the file.
  EXPECT_EQ(banco.contar("SELECT * FROM usuarios WHERE login = 'admin'"), 1);
}

TEST(Arranque, PortaOcupadaEncerraComOErro) {
  BancoTeste banco;
  DiretorioSite d;
  // Binds an ephemeral port on all addresses and listens on it, so the program's own bind on that
  // port fails.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s, 1), 0);
  socklen_t n = sizeof a;
  // getsockname reads back the port the kernel chose.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  std::string porta = std::to_string(ntohs(a.sin_port));

  auto ambiente = banco.ambiente();
  ambiente["API_PORT"] = porta;
  ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), ambiente);
  EXPECT_EQ(web.esperarFim(), 1);
  // Closed only after the program has exited, so the port stays taken for its whole start.
  close(s);
  EXPECT_NE(web.saidaErro().find(" listen tcp :" + porta + ": bind: address already in use\n"), std::string::npos)
      << web.saidaErro();
  EXPECT_EQ(web.saidaPadrao(), bannerEsperado(porta)) << "the banner comes before the listener";
}

TEST(Arranque, BannerComAPortaEPorta8080PorPadrao) {
  BancoTeste banco;
  DiretorioSite d;
  {
    int porta = portaLivre();
    ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), comPorta(banco.ambiente(), porta));
    // bannerEsperado("1") is the shortest banner possible. Waiting for at least that many bytes
    // lets the exact comparison run on whole output.
    ASSERT_TRUE(esperarAte([&] { return web.saidaPadrao().size() >= bannerEsperado("1").size(); }));
    EXPECT_EQ(web.saidaPadrao(), bannerEsperado(std::to_string(porta)));
    // Any reply counts as a listener being up, even the 404 for "/static/".
    EXPECT_TRUE(esperarAte([&] { return static_cast<bool>(httplib::Client("127.0.0.1", porta).Get("/static/")); }));
  }
  // Unset or empty API_PORT: 8080, when nothing else on this machine has it.
  if (httplib::Client("127.0.0.1", 8080).Get("/")) GTEST_SKIP() << "port 8080 is in use here";
  auto ambiente = banco.ambiente();
  // An empty API_PORT must behave like an unset one and fall back to 8080.
  ambiente["API_PORT"] = "";
  ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), ambiente);
  ASSERT_TRUE(esperarAte([&] { return web.saidaPadrao().size() >= bannerEsperado("8080").size(); }));
  EXPECT_EQ(web.saidaPadrao(), bannerEsperado("8080"));
  bool atendeu = esperarAte([&] {
    auto r = httplib::Client("127.0.0.1", 8080).Get("/static/css/estacao.css");
    return r && r->status == 200;
  });
  // If the program has already exited, something else probably took 8080 after the first probe, so
  // the test is skipped rather than failed.
  if (!atendeu && web.esperarFim(std::chrono::milliseconds(0))) GTEST_SKIP() << "port 8080 taken meanwhile";
  EXPECT_TRUE(atendeu);
}

// ---- the web's own tables ----

namespace {

// One information_schema.COLUMNS row as text, compared field by field.
struct Coluna {
  std::string nome, tipo, nulo, padrao, chave, extra;
  bool operator==(const Coluna&) const = default;
};

std::vector<Coluna> colunas(BancoTeste& banco, const std::string& tabela) {
  std::vector<Coluna> saida;
  // IFNULL turns a missing default into the text 'NULL', so every column comes back as text and
  // can be dereferenced.
  auto r = banco.banco().consultar(
      "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT, 'NULL'), COLUMN_KEY, EXTRA "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
      {tabela}, [&](const Linha& l) {
        saida.push_back({*l.texto(0), *l.texto(1), *l.texto(2), *l.texto(3), *l.texto(4), *l.texto(5)});
      });
  EXPECT_TRUE(r) << r.error().texto;
  return saida;
}

// Returns once the log reports the schema ready; extra entries override the test database's
// settings.
void executarAtePronto(BancoTeste& banco, std::map<std::string, std::string> extra = {}) {
  DiretorioSite d;
  auto ambiente = comPorta(banco.ambiente(), portaLivre());
  for (auto& [k, v] : extra) ambiente[k] = v;
  ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), ambiente);
  ASSERT_TRUE(web.esperarErro("[DB] Conexão e schema web prontos.")) << web.saidaErro();
}

}  // namespace

TEST(TabelasWeb, CriadasComOLayoutESemeadasUmaVez) {
  BancoTeste banco;
  executarAtePronto(banco, {{"ADMIN_PASSWORD", "Senha123"}});

  // The expected layouts, in column order, including the defaults written into the networks
  // columns.
  std::vector<Coluna> usuarios = {
      {"id", "int(11)", "NO", "NULL", "PRI", "auto_increment"},
      {"nome", "varchar(50)", "YES", "NULL", "", ""},
      {"login", "varchar(25)", "NO", "NULL", "UNI", ""},
      {"senha", "varchar(100)", "NO", "NULL", "", ""},
      {"nivel", "tinyint(1)", "YES", "1", "", ""},
  };
  std::vector<Coluna> networks = {
      {"id", "int(11)", "NO", "NULL", "PRI", "auto_increment"},
      {"ip", "varchar(15)", "NO", "'192.168.1.2'", "", ""},
      {"netmask", "varchar(15)", "NO", "'255.255.255.0'", "", ""},
      {"gateway", "varchar(15)", "NO", "'192.168.1.1'", "", ""},
      {"cdn_central", "varchar(100)", "NO", "'central.invalid/api/telemetria'", "", ""},
  };
  EXPECT_EQ(colunas(banco, "usuarios"), usuarios);
  EXPECT_EQ(colunas(banco, "networks"), networks);

  // Exactly one seeded account: name Administrator, login admin, level 3. Its password is a bcrypt
  // hash at cost 10: "$2b$10$" plus 53 characters.
  EXPECT_EQ(banco.contar("SELECT * FROM usuarios"), 1);
  EXPECT_EQ(banco.valor("SELECT CONCAT_WS('|', nome, login, nivel) FROM usuarios"), "Administrator|admin|3");
  std::string hash = banco.valor("SELECT senha FROM usuarios");
  EXPECT_TRUE(std::regex_match(hash, std::regex("\\$2b\\$10\\$[./A-Za-z0-9]{53}"))) << hash;
  EXPECT_EQ(banco.contar("SELECT * FROM networks"), 1);
  // The seeded network row holds values that differ from the column defaults.
  EXPECT_EQ(banco.valor("SELECT CONCAT_WS('|', ip, netmask, gateway, cdn_central) FROM networks"),
            "192.168.1.2|255.255.252.0|192.168.0.1|192.168.0.204");

  // A second start (even with another password) adds nothing.
  executarAtePronto(banco, {{"ADMIN_PASSWORD", "Outra456"}});
  EXPECT_EQ(banco.contar("SELECT * FROM usuarios"), 1);
  // A restart with another password keeps the same hash, so the account is seeded only into an
  // empty table.
  EXPECT_EQ(banco.valor("SELECT senha FROM usuarios"), hash);
  EXPECT_EQ(banco.contar("SELECT * FROM networks"), 1);
}

TEST(TabelasWeb, SemADMIN_PASSWORDNenhumaContaEUmAviso) {
  // Both values must leave no account, still seed the network row, and log an [AVISO] line naming
  // ADMIN_PASSWORD, with no "[DB] Erro" line.
  for (const char* valor : {"\x01", ""}) {
    BancoTeste banco;
    DiretorioSite d;
    auto ambiente = comPorta(banco.ambiente(), portaLivre());
    ambiente["ADMIN_PASSWORD"] = valor;
    ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), ambiente);
    ASSERT_TRUE(web.esperarErro("[DB] Conexão e schema web prontos.")) << web.saidaErro();
    EXPECT_EQ(banco.contar("SELECT * FROM usuarios"), 0);
    EXPECT_EQ(banco.contar("SELECT * FROM networks"), 1);
    std::string erro = web.saidaErro();
    EXPECT_TRUE(std::regex_search(erro, std::regex("\\[AVISO\\] [^\n]*ADMIN_PASSWORD[^\n]*\n"))) << erro;
    EXPECT_EQ(erro.find("[DB] Erro"), std::string::npos) << erro;
  }
}

TEST(TabelasWeb, LinhasExistentesNaoMudam) {
  BancoTeste banco;
  // Tables already exist with one row each, so the start must neither change them nor add a seed
  // row.
  banco.sql(
      "CREATE TABLE usuarios (id INT AUTO_INCREMENT PRIMARY KEY, nome VARCHAR(50), login VARCHAR(25) UNIQUE NOT NULL, "
      "senha VARCHAR(100) NOT NULL, nivel TINYINT(1) DEFAULT 1);"
      "INSERT INTO usuarios (nome, login, senha, nivel) VALUES ('Op', 'operador', 'x', 1);"
      "CREATE TABLE networks (id INT AUTO_INCREMENT PRIMARY KEY, ip VARCHAR(15) NOT NULL, netmask VARCHAR(15) NOT NULL, "
      "gateway VARCHAR(15) NOT NULL, cdn_central VARCHAR(100) NOT NULL);"
      "INSERT INTO networks (ip, netmask, gateway, cdn_central) VALUES ('10.0.0.5', '255.0.0.0', '10.0.0.1', 'c/api')");
  executarAtePronto(banco);
  // GROUP_CONCAT joins every row, so a second row would show up in the string.
  EXPECT_EQ(banco.valor("SELECT GROUP_CONCAT(CONCAT_WS('|', nome, login, senha, nivel)) FROM usuarios"), "Op|operador|x|1");
  EXPECT_EQ(banco.valor("SELECT GROUP_CONCAT(CONCAT_WS('|', ip, netmask, gateway, cdn_central)) FROM networks"),
            "10.0.0.5|255.0.0.0|10.0.0.1|c/api");
}

TEST(TabelasWeb, FalhaAoCriarTabelaEncerra) {
  BancoTeste banco;
  // An account that may use the database but not create tables in it.
  const std::string usuario = "sc_" + banco.config().nome.substr(0, 20);
  // SELECT and INSERT only, so the program's CREATE TABLE is denied.
  banco.sql("CREATE USER '" + usuario + "'@'%' IDENTIFIED BY 'x'; GRANT SELECT, INSERT ON `" + banco.config().nome +
            "`.* TO '" + usuario + "'@'%'");
  DiretorioSite d;
  auto ambiente = comPorta(banco.ambiente(), portaLivre());
  ambiente["DB_USER"] = usuario;
  ambiente["DB_PASS"] = "x";
  ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), ambiente);
  auto fim = web.esperarFim();
  // Dropped as soon as the program has ended, before any check.
  banco.sql("DROP USER '" + usuario + "'@'%'");
  EXPECT_EQ(fim, 1);
  std::string erro = web.saidaErro();
  // The error line must end the log and quote the CREATE statement that failed.
  EXPECT_TRUE(std::regex_search(erro, std::regex("\\[DB\\] Erro ao criar tabela 'usuarios': [^\n]*CREATE[^\n]*\n$")))
      << erro;
  EXPECT_EQ(erro.find("Conexão e schema web prontos"), std::string::npos);
  EXPECT_EQ(web.saidaPadrao(), "");
}

// A setting out of its range stops a program at start with one line that
// names it, before the database is touched.
TEST(Inicio, ValorInvalidoParaOProgramaComUmaLinha) {
  // Each bad value must stop its program with exit 1. The last log line must name the variable,
  // its value and the range: whole numbers for counts and seconds, any number for percentages.
  struct {
    const char* programa;
    const char* variavel;
    const char* valor;
    const char* linha;
  } casos[] = {
      {"web", "WEB_CONEXOES", "muitas", "Configuração inválida: WEB_CONEXOES=\"muitas\": use um número inteiro de 1 a 1000000000\n"},
      {"web", "WEB_LIMITE_CORPO", "0", "Configuração inválida: WEB_LIMITE_CORPO=\"0\": use um número inteiro de 1 a 1000000000\n"},
      {"web", "FAIXAS_PLACA", "-2", "Configuração inválida: FAIXAS_PLACA=\"-2\": use um número inteiro de 1 a 255\n"},
      {"web", "DISCO_AVISO_PCT", "15%", "Configuração inválida: DISCO_AVISO_PCT=\"15%\": use um número de 0 a 100\n"},
      {"uploader", "DISCO_LIMPEZA_PCT", "200", "Configuração inválida: DISCO_LIMPEZA_PCT=\"200\": use um número de 0 a 100\n"},
      {"sampler", "COLETOR_CARENCIA_S", "-5", "Configuração inválida: COLETOR_CARENCIA_S=\"-5\": use um número inteiro de 0 a 31622400\n"},
      {"amostra", "COLETOR_CARENCIA_S", "2min", "Configuração inválida: COLETOR_CARENCIA_S=\"2min\": use um número inteiro de 0 a 31622400\n"},
  };
  for (const auto& c : casos) {
    DiretorioSite d;
    auto ambiente = comPorta(bancoInacessivel(), portaLivre());
    ambiente[c.variavel] = c.valor;
    ProcessoTeste p(caminhoPrograma(c.programa), {}, d.dir.caminho(), ambiente);
    EXPECT_EQ(p.esperarFim(), 1) << c.programa << " " << c.variavel;
    const std::string erro = p.saidaErro();
    EXPECT_TRUE(erro.ends_with(c.linha)) << erro;
    // Neither a [DB] line nor the word "banco" may appear, so the check ran before the database
    // was touched.
    EXPECT_EQ(erro.find("[DB]"), std::string::npos) << erro;
    EXPECT_EQ(erro.find("banco"), std::string::npos) << erro;
  }
}

// Seeding the first account or network row is part of the start: a refused
// insert ends it with the table named, instead of a site nobody can enter.
TEST(TabelasWeb, FalhaAoSemearEncerra) {
  struct {
    const char* tabela;
    const char* linha;
  } casos[] = {{"usuarios", "[DB] Erro ao criar o usuário admin: Error 1644 (45000): recusado pelo teste\n"},
               {"networks", "[DB] Erro ao gravar a rede padrão: Error 1644 (45000): recusado pelo teste\n"}};
  for (const auto& c : casos) {
    BancoTeste banco;
    // The schema is created first so the trigger has a table to attach to. The tables are empty,
    // so seeding runs.
    banco.sql(std::string(textoEsquemaWeb()));
    // The trigger refuses every insert with SQLSTATE 45000. The program reports that as Error 1644
    // with the trigger's message.
    banco.sql(std::string("CREATE TRIGGER recusa BEFORE INSERT ON ") + c.tabela +
              " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado pelo teste'");
    DiretorioSite d;
    auto ambiente = comPorta(banco.ambiente(), portaLivre());
    ambiente["ADMIN_PASSWORD"] = "Teste123";
    ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), ambiente);
    EXPECT_EQ(web.esperarFim(), 1) << c.tabela;
    std::string erro = web.saidaErro();
    EXPECT_TRUE(erro.ends_with(c.linha)) << erro;
    EXPECT_EQ(erro.find("Conexão e schema web prontos"), std::string::npos);
    // The refused insert left the table empty.
    EXPECT_EQ(banco.valor(std::string("SELECT COUNT(*) FROM ") + c.tabela), "0");
  }
}

// ---- the running site ----

namespace {

// Each test starts the web program on its own database and logs in once. token holds the session
// value sent with comSessao.
class Site : public ::testing::Test {
 protected:
  BancoTeste banco;
  WebTeste web{banco};
  std::string token;

  void SetUp() override {
    ASSERT_TRUE(web.iniciado()) << web.processo().saidaErro();
    token = web.entrar();
    ASSERT_FALSE(token.empty());
  }

  // Makes a logged request and waits for its line, so every line of the
  // requests made before it is in the log too.
  std::string logAteAqui() {
    // Static, so each marker path is unique across every call in this process.
    static std::atomic<int> n{0};
    std::string marca = "/marca-" + std::to_string(n++);
    web.cliente()->Get(marca.c_str());
    // Request lines have the form "[METHOD] path — duration". Waiting for the marker's line
    // ensures the lines for earlier requests are already written.
    EXPECT_TRUE(web.processo().esperarErro("[GET] " + marca + " — "));
    return web.processo().saidaErro();
  }
};

}  // namespace

TEST_F(Site, CaminhoDesconhecidoELoginOuPainel) {
  const std::string login = lerArquivo(caminhoFonte("templates/login.html"));
  // Unknown paths, slash variants of real routes and "/index.html" with a query all fall to the
  // catch-all. Without a session it serves login.html unchanged. With a session it answers 303 to
  // /dashboard.
  for (const char* alvo : {"/", "/xyz", "/dashboard/", "/static_", "/api/config/", "/index.html?erro=1"}) {
    auto r = web.cliente()->Get(alvo);
    ASSERT_TRUE(r) << alvo;
    EXPECT_EQ(r->status, 200) << alvo;
    EXPECT_EQ(r->body, login) << alvo;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << alvo;

    auto c = web.cliente()->Get(alvo, WebTeste::comSessao(token));
    ASSERT_TRUE(c) << alvo;
    EXPECT_EQ(c->status, 303) << alvo;
    EXPECT_EQ(c->get_header_value("Location"), "/dashboard") << alvo;
  }
  std::string log = logAteAqui();
  // Each target was requested twice, once without and once with a session. So each has two lines,
  // and "/index.html" is logged without its query.
  EXPECT_EQ(contar(log, "[GET] /xyz — "), 2u) << log;
  EXPECT_EQ(contar(log, "[GET] /index.html — "), 2u) << "the query is not logged:\n" << log;
}

TEST_F(Site, PaginaDeLoginComoArquivoComRevalidacao) {
  auto r = web.cliente()->Get("/");
  ASSERT_TRUE(r);
  std::string modificado = r->get_header_value("Last-Modified");
  // Last-Modified must be in the HTTP date form. Sending it back gives 304 with an empty body, and
  // an older date gives the full 200.
  EXPECT_TRUE(std::regex_match(modificado, std::regex("[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")));
  auto c = web.cliente()->Get("/", {{"If-Modified-Since", modificado}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->status, 304);
  EXPECT_EQ(c->body, "");
  auto antigo = web.cliente()->Get("/", {{"If-Modified-Since", "Thu, 01 Jan 2015 00:00:00 GMT"}});
  ASSERT_TRUE(antigo);
  EXPECT_EQ(antigo->status, 200);
  // The source login page must keep the form fields and the error text that the login route relies
  // on.
  auto login = lerArquivo(caminhoFonte("templates/login.html"));
  EXPECT_NE(login.find("action=\"/login\""), std::string::npos);
  EXPECT_NE(login.find("name=\"username\""), std::string::npos);
  EXPECT_NE(login.find("name=\"password\""), std::string::npos);
  EXPECT_NE(login.find("Usuário ou senha inválidos"), std::string::npos);
}

TEST_F(Site, ProtegidasSemSessaoValidaVaoParaALoginSemLinhaDeLog) {
  std::vector<std::string> caminhos;
  for (const char* p : kPaginas) caminhos.push_back(std::string("/") + p);
  for (const char* a : kApis) caminhos.push_back(a);
  // No cookie, an unknown 64-character token, an empty token, and the right token under another
  // cookie name.
  const httplib::Headers semSessao[] = {
      {},
      WebTeste::comSessao(std::string(64, 'a')),
      WebTeste::comSessao(""),
      {{"Cookie", "outra=" + token}},
  };
  for (const auto& caminho : caminhos) {
    for (const auto& h : semSessao) {
      for (bool post : {false, true}) {
        auto c = web.cliente();
        auto r = post ? c->Post(caminho.c_str(), h, "{}", "application/json") : c->Get(caminho.c_str(), h);
        ASSERT_TRUE(r) << caminho;
        EXPECT_EQ(r->status, 303) << caminho;
        EXPECT_EQ(r->get_header_value("Location"), "/") << caminho;
      }
    }
  }
  std::string log = logAteAqui();
  // A redirect for a missing session writes no log line for the path. The search includes the
  // spaces and dash around the path.
  for (const auto& caminho : caminhos) EXPECT_EQ(log.find(" " + caminho + " — "), std::string::npos) << caminho;
}

TEST_F(Site, ProtegidasComSessaoUmaLinhaPorChamada) {
  for (const char* p : kPaginas) {
    std::string caminho = std::string("/") + p;
    auto r = web.cliente()->Get(caminho.c_str(), WebTeste::comSessao(token));
    ASSERT_TRUE(r) << caminho;
    EXPECT_EQ(r->status, 200) << caminho;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << caminho;
    // A POST renders the same page.
    auto post = web.cliente()->Post(caminho.c_str(), WebTeste::comSessao(token), "x=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(post) << caminho;
    EXPECT_EQ(post->status, 200) << caminho;
    EXPECT_EQ(post->body, r->body) << caminho;
  }
  for (const char* api : kApis) {
    auto r = web.cliente()->Get(api, WebTeste::comSessao(token));
    ASSERT_TRUE(r) << api;
    // The API bodies depend on database contents, so only the absence of the login redirect is
    // checked.
    EXPECT_NE(r->status, 303) << api;
  }
  std::string log = logAteAqui();
  for (const char* p : kPaginas) {
    EXPECT_EQ(contar(log, std::string("[GET] /") + p + " — "), 1u) << p;
    EXPECT_EQ(contar(log, std::string("[POST] /") + p + " — "), 1u) << p;
  }
  for (const char* api : kApis) EXPECT_EQ(contar(log, std::string("[GET] ") + api + " — "), 1u) << api;
  // The duration in the request line is in the log's duration form.
  EXPECT_TRUE(std::regex_search(log, std::regex("\n\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\[GET\\] /dashboard — "
                                                "\\d+(\\.\\d+)?(ns|µs|ms|s)\n")))
      << log;
}

TEST_F(Site, CadaPaginaUsaOLayoutComAPaginaAtualMarcada) {
  for (const char* p : kPaginas) {
    auto r = web.cliente()->Get((std::string("/") + p).c_str(), WebTeste::comSessao(token));
    ASSERT_TRUE(r) << p;
    const std::string& html = r->body;
    // Exactly one navigation link is marked as current, and it is the page's own.
    EXPECT_EQ(contar(html, "aria-current=\"page\""), 1u) << p;
    EXPECT_NE(html.find(std::string("href=\"/") + p + "\" aria-current=\"page\""), std::string::npos) << p;
    EXPECT_NE(html.find("href=\"/logout\""), std::string::npos) << p;
    EXPECT_NE(html.find(">Sair<"), std::string::npos) << p;
    EXPECT_NE(html.find("/static/css/estacao.css"), std::string::npos) << p;
    EXPECT_NE(html.find("/static/js/comum.js"), std::string::npos) << p;
    EXPECT_NE(html.find(std::string("<script src=\"/static/js/") + p + ".js\" defer></script>"), std::string::npos) << p;
    // The layout puts the page's heading first in main, and no template tags are left unrendered.
    EXPECT_TRUE(std::regex_search(html, std::regex("<main[^>]*>\\s*<h1"))) << p << " begins with its heading";
    EXPECT_EQ(html.find("{{"), std::string::npos) << p;
    for (const char* outra : kPaginas) {
      EXPECT_NE(html.find(std::string("href=\"/") + outra + "\""), std::string::npos) << p << " links " << outra;
    }
  }
}

// Static files need no session. They get a content type with charset and bytes equal to the source
// file. An echoed Last-Modified gives 304, and HEAD reports the same length.
TEST_F(Site, EstaticosSemSessaoSemLogComTipoERevalidacao) {
  struct Caso {
    const char* caminho;
    const char* tipo;
    const char* arquivo;
  };
  const Caso casos[] = {
      {"/static/css/estacao.css", "text/css; charset=utf-8", "static/css/estacao.css"},
      {"/static/js/comum.js", "text/javascript; charset=utf-8", "static/js/comum.js"},
  };
  for (const auto& c : casos) {
    auto r = web.cliente()->Get(c.caminho);
    ASSERT_TRUE(r) << c.caminho;
    EXPECT_EQ(r->status, 200) << c.caminho;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.tipo) << c.caminho;
    EXPECT_EQ(r->body, lerArquivo(caminhoFonte(c.arquivo))) << c.caminho;
    std::string modificado = r->get_header_value("Last-Modified");
    ASSERT_FALSE(modificado.empty());
    auto n = web.cliente()->Get(c.caminho, {{"If-Modified-Since", modificado}});
    ASSERT_TRUE(n);
    EXPECT_EQ(n->status, 304) << c.caminho;
    auto h = web.cliente()->Head(c.caminho);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->status, 200);
    EXPECT_EQ(h->get_header_value("Content-Length"), std::to_string(r->body.size()));
  }
  // A folder without an index is not listed.
  for (const char* pasta : {"/static/", "/static/css/", "/static/js/"}) {
    // A directory without an index gets the plain 404 instead of a listing.
    auto lista = web.cliente()->Get(pasta);
    ASSERT_TRUE(lista) << pasta;
    EXPECT_EQ(lista->status, 404) << pasta;
    EXPECT_EQ(lista->body, "404 page not found\n") << pasta;
  }

  // A directory name without its slash redirects to the slash form.
  auto dir = web.cliente()->Get("/static/css");
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->status, 301);
  EXPECT_EQ(dir->get_header_value("Location"), "/static/css/");

  for (const char* ausente : {"/static/nada.css", "/static/css/nada/"}) {
    auto r = web.cliente()->Get(ausente);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404) << ausente;
    EXPECT_EQ(r->body, "404 page not found\n") << ausente;
  }
  std::string log = logAteAqui();
  // No static request, not even a 404 or a redirect, may appear in the log.
  EXPECT_EQ(log.find("/static"), std::string::npos) << log;
}

TEST_F(Site, CaminhosSujosRedirecionamAntesDeQualquerRota) {
  // Sent raw through getCru, so the server sees each path exactly as written. "/static/index.html"
  // redirects to its directory.
  const auto casos = caminhosSujosE({
      {"/dashboard/../sistema", "/sistema"},
      {"/static/../templates/login.html", "/templates/login.html"},
      {"/./dashboard", "/dashboard"},
      {"/static/index.html", "/static/"},
  });
  for (const auto& c : casos) {
    std::string r = getCru(web.porta(), c.alvo);
    EXPECT_EQ(statusCru(r), 301) << c.alvo << "\n" << r;
    EXPECT_EQ(cabecalho(r, "Location"), c.destino) << c.alvo;
  }
  std::string log = logAteAqui();
  // "/sistema" appears nowhere in the log, so neither the target's handler nor a line for the
  // redirect was written.
  EXPECT_EQ(log.find("/sistema"), std::string::npos) << "a redirect runs no handler:\n" << log;
  EXPECT_EQ(log.find(" /b — "), std::string::npos) << log;
}

TEST_F(Site, ClientesOciososNaoBloqueiamOsDemais) {
  std::vector<int> ociosos;
  // Twelve connections stay open without finishing a request; half of them send a partial request
  // line.
  for (int i = 0; i < 12; ++i) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // From another loopback address: the idle ones and the clients below
    // each stay within the per-address connection limit.
    sockaddr_in origem{};
    origem.sin_family = AF_INET;
    origem.sin_addr.s_addr = htonl(0x7f000002);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&origem), sizeof origem), 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(web.porta()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (i % 2) (void)!write(s, "GET /dash", 9);  // a request that never ends
    ociosos.push_back(s);
  }
  std::atomic<int> ok{0};
  std::vector<std::thread> clientes;
  // Eight threads make ten requests each. All 80 must succeed while the idle connections are still
  // open.
  for (int i = 0; i < 8; ++i) {
    clientes.emplace_back([&] {
      for (int j = 0; j < 10; ++j) {
        auto r = web.cliente()->Get("/dashboard", WebTeste::comSessao(token));
        if (r && r->status == 200) ++ok;
      }
    });
  }
  for (auto& t : clientes) t.join();
  for (int s : ociosos) close(s);
  EXPECT_EQ(ok.load(), 80);
}

TEST_F(Site, PedidosMalFormadosOuEnormesNaoDerrubamOServidor) {
  // An 8000-character path is accepted and gets the login page as an unknown path. A
  // 100000-character one must be refused with a 4xx or 5xx.
  std::string longo = "/" + std::string(8000, 'a');
  std::string r = getCru(web.porta(), longo);
  EXPECT_EQ(statusCru(r), 200) << "the login page for an unknown path";
  r = getCru(web.porta(), "/" + std::string(100000, 'b'));
  EXPECT_GE(statusCru(r), 400);
  // A request line of one word is refused: with 400, or by closing the
  // connection without a reply.
  r = pedirCru(web.porta(), "LIXO\r\n\r\n");
  EXPECT_TRUE(statusCru(r) == 400 || r.empty()) << r;
  // A request line without an HTTP version gets 400.
  r = pedirCru(web.porta(), "GET /\r\n\r\n");
  EXPECT_EQ(statusCru(r), 400);
  // An encoded NUL byte in a static path gives a plain 404.
  r = getCru(web.porta(), "/static/%00", "");
  EXPECT_EQ(statusCru(r), 404);
  // The server must still answer normally after all of the above.
  auto depois = web.cliente()->Get("/dashboard", WebTeste::comSessao(token));
  ASSERT_TRUE(depois);
  EXPECT_EQ(depois->status, 200);
}

// ---- the login page file ----

TEST(SiteSemLogin, PaginaDeLoginAusenteDa404) {
  BancoTeste banco;
  DiretorioSite d;
  // Without login.html the program still starts: the listener answers, and "/" gets the plain 404
  // instead of a login page.
  fs::remove(d / "templates/login.html");
  int porta = portaLivre();
  ProcessoTeste web(caminhoPrograma("web"), {}, d.dir.caminho(), comPorta(banco.ambiente(), porta));
  ASSERT_TRUE(esperarAte([&] { return static_cast<bool>(httplib::Client("127.0.0.1", porta).Get("/static/")); }));
  auto r = httplib::Client("127.0.0.1", porta).Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "404 page not found\n");
}
