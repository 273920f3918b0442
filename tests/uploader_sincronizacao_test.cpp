/*
 * Tests the uploader's delivery and retention jobs by calling them directly with a test context.
 * enviarStatus, enviarEventos and enviarAmostras post to a loopback ParHttp peer and mark the
 * accepted rows in the test database. limpezaRetencao deletes rows and files older than one
 * calendar year, and registrarTarefas puts all of these jobs on an Agendador driven by a simulated
 * clock. The Sincronizacao fixture pins the time zone, creates the web tables, stores the central
 * URL and equipment id 42, then builds a context over a fixed clock. CapturaLog redirects standard
 * error to a temporary file, so each test compares the exact messages a run logged, stripped of
 * their date-time prefix.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <mutex>
#include <vector>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/par_http.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"
#include "tests/uploader_apoio.h"
#include "uploader/agenda.h"
#include "uploader/cliente_api.h"
#include "uploader/contexto.h"
#include "uploader/sincronizacao.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {

// Everything the process logs to standard error while the object lives, as
// messages without their date-time prefix.
class CapturaLog {
 public:
  // stderr is flushed before redirecting so earlier buffered output does not land in the capture.
  // The original descriptor is kept in salvo_ for restaurar.
  CapturaLog() {
    std::fflush(stderr);
    arquivo_ = std::tmpfile();
    salvo_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(arquivo_), STDERR_FILENO);
  }
  // Restores stderr even when linhas was never called, so a test that fails early does not leave
  // the process writing into the temporary file.
  ~CapturaLog() { restaurar(); }
  // Restores stderr first, so later output such as gtest's own goes back to the terminal, and only
  // then reads the whole capture. Every line must carry the 20-character prefix; a shorter line
  // fails the check and is kept whole.
  std::vector<std::string> linhas() {
    restaurar();
    std::string texto;
    // The writes left the file position at the end, so reading starts over from the beginning.
    std::rewind(arquivo_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, arquivo_)) > 0) texto.append(buf, n);
    std::vector<std::string> saida;
    std::istringstream in(texto);
    for (std::string l; std::getline(in, l);) {
      // "YYYY/MM/DD HH:MM:SS " prefix
      EXPECT_GE(l.size(), 20u) << l;
      EXPECT_EQ(l[4], '/') << l;
      // Example: "2025/03/05 10:00:00 Status enviado com sucesso." gives "Status enviado com
      // sucesso." from offset 20.
      saida.push_back(l.size() >= 20 ? l.substr(20) : l);
    }
    return saida;
  }

 private:
  // Can be called more than once: salvo_ at -1 means stderr is already restored, so the destructor
  // after linhas does nothing.
  void restaurar() {
    if (salvo_ < 0) return;
    ::dup2(salvo_, STDERR_FILENO);
    ::close(salvo_);
    salvo_ = -1;
  }
  std::FILE* arquivo_ = nullptr;
  // Duplicate of the original stderr while capturing, and -1 when not capturing.
  int salvo_ = -1;
};

// Each test starts with its own database, peer, directory and clock at 2025-03-05 10:00:00. The
// context is rebuilt in SetUp after the database tables exist.
class Sincronizacao : public ::testing::Test {
 protected:
  void SetUp() override {
    // Event dates go out with the local offset. São Paulo gives the -03:00 seen in the expected
    // bodies, so the zone is pinned instead of taken from the machine.
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    db.sql(sqlTabelasWeb());
    // Each job's endpoint is this prefix followed by /api/status, /api/eventos or /api/amostras,
    // the targets corpos filters on.
    db.sql("INSERT INTO networks (cdn_central) VALUES ('127.0.0.1:" + std::to_string(par.porta()) + "/api/telemetria')");
    db.sql("UPDATE configuracoes_sistema SET id_equipamento = 42");
    // The trailing slash checks that joining with sample names still yields single slashes in the
    // logged paths.
    ctx = ContextoUploaderTeste(db.banco(), {.chaveAPI = "chave-xyz", .diretorioAmostras = amostras().string() + "/"}, relogio);
    // The disk budget measures this machine's disk: a test about deliveries
    // must not depend on how full it is.
    ctx.mudar().limitesDisco.avisoPct = 0;
    ctx.mudar().limitesDisco.limpezaPct = 0;
  }

  const fs::path& amostras() { return dir.caminho(); }
  // A sample file under the samples directory; returns its bytes.
  std::string arquivo(const std::string& nome, const std::string& conteudo) {
    // Creates the dated subdirectory first, so names like 2025-03-05/1000-1015.json can be
    // written.
    fs::create_directories((amostras() / nome).parent_path());
    escreverArquivo(amostras() / nome, conteudo);
    return conteudo;
  }
  // enviado defaults to 0, so the row waits for delivery. Passing 1 gives a row that a run must
  // not offer again.
  int amostra(const std::string& nome, int enviado = 0) {
    db.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES ('" + nome +
           "', '2025-03-05 10:00:00', " + std::to_string(enviado) + ")");
    // The new row's id is read back with MAX(id), which is the row just inserted as long as
    // inserts come one at a time.
    return std::stoi(db.valor("SELECT MAX(id) FROM amostras_geradas"));
  }
  // The default time appears in bodies as "2024-05-17T14:03:09-03:00" once the São Paulo offset is
  // added.
  int evento(int codigo, const std::string& quando = "2024-05-17 14:03:09") {
    db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (1, " +
           std::to_string(codigo) + ", '" + quando + "')");
    return std::stoi(db.valor("SELECT MAX(id) FROM eventos_sistema"));
  }
  std::string enviado(const char* tabela, int id) {
    return db.valor(std::string("SELECT enviado_servidor FROM ") + tabela + " WHERE id = " + std::to_string(id));
  }
  // Bodies of the requests the peer received for one target, in the order par.pedidos returns
  // them.
  std::vector<std::string> corpos(const std::string& alvo) {
    std::vector<std::string> v;
    for (const auto& p : par.pedidos()) {
      if (p.alvo == alvo) v.push_back(p.corpo);
    }
    return v;
  }

  BancoTeste db;
  ParHttp par;
  DiretorioTemporario dir;
  RelogioFixo relogio{instanteLocal(2025, 3, 5, 10, 0, 0)};
  ContextoUploaderTeste ctx;
};

// Samples differ only in id_faixa n, so each file's body is unique and the peer can tell them
// apart by content.
std::string amostraExemplo(int n) {
  return "{\n  \"id\": 42,\n  \"data_amostra\": \"2025-03-05T10:00:00-03:00\",\n  \"tempo_amostra\": 15,\n"
         "  \"registros\": [\n    {\n      \"id_faixa\": " +
         std::to_string(n) + "\n    }\n  ]\n}";
}

}  // namespace

// One post and one log line. The key and the content type travel as headers.
TEST_F(Sincronizacao, StatusEnviado) {
  CapturaLog log;
  enviarStatus(ctx);
  EXPECT_EQ(log.linhas(), std::vector<std::string>{"Status enviado com sucesso."});
  auto p = par.pedidos();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].alvo, "/api/telemetria/api/status");
  EXPECT_EQ(p[0].corpo, R"({"id":42,"bateria":0,"fonte":0})");
  EXPECT_EQ(p[0].cabecalho("X-API-Key"), "chave-xyz");
  EXPECT_EQ(p[0].cabecalho("Content-Type"), "application/json");
}

// The three cases run in turn on the same database, so each one inherits the change made before
// it. Only the first reaches the peer.
TEST_F(Sincronizacao, StatusComFalhas) {
  {  // the central server refuses
    par.responder([](const Pedido&) { return RespostaPar{500, "fora do ar"}; });
    CapturaLog log;
    enviarStatus(ctx);
    EXPECT_EQ(log.linhas(), std::vector<std::string>{"Falha ao enviar status: API retornou erro 500: fora do ar"});
  }
  const std::string prefixo = "Erro ao buscar status do equipamento: ";
  {  // NULL equipment number: nothing posted
    db.sql("UPDATE configuracoes_sistema SET id_equipamento = NULL");
    CapturaLog log;
    enviarStatus(ctx);
    auto l = log.linhas();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0].starts_with(prefixo) && l[0].size() > prefixo.size()) << l[0];
  }
  {  // no settings row
    db.sql("DELETE FROM configuracoes_sistema");
    CapturaLog log;
    enviarStatus(ctx);
    // For a missing settings row the whole message text is fixed, not just the prefix.
    EXPECT_EQ(log.linhas(), std::vector<std::string>{prefixo + "sql: no rows in result set"});
  }
  EXPECT_EQ(par.pedidos().size(), 1u);  // only the refused one
}

// Three events have dictionary texts. Code 77 has none, so it is never posted and never marked.
TEST_F(Sincronizacao, EventosComFalhaParcialSaoMarcadosSoOsAceitos) {
  int e1 = evento(1), e2 = evento(2, "2024-05-17 14:05:00"), e3 = evento(3, "2024-05-17 14:06:00");
  int semTexto = evento(77);  // no dictionary row
  // The server refuses the second event (matched by content, since rows come
  // in no defined order).
  par.responder([](const Pedido& p) {
    // The trailing comma keeps code 2 from also matching codes such as 20 or 200.
    return p.corpo.find("\"codigo\":2,") != std::string::npos ? RespostaPar{500, "erro interno"} : RespostaPar{201, ""};
  });
  {
    CapturaLog log;
    enviarEventos(ctx);
    // The failure line comes before the summary, and the summary counts only accepted events: 2 of
    // the 3 posted.
    EXPECT_EQ(log.linhas(), (std::vector<std::string>{"Falha ao enviar evento " + std::to_string(e2) +
                                                          ": API retornou erro 500: erro interno",
                                                      "2 eventos enviados e marcados no banco."}));
  }
  EXPECT_EQ(enviado("eventos_sistema", e1), "1");
  EXPECT_EQ(enviado("eventos_sistema", e2), "0");
  EXPECT_EQ(enviado("eventos_sistema", e3), "1");
  EXPECT_EQ(enviado("eventos_sistema", semTexto), "0");
  auto c = corpos("/api/telemetria/api/eventos");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_NE(std::find(c.begin(), c.end(),
                      R"({"id":42,"codigo":1,"data_ocorrencia":"2024-05-17T14:03:09-03:00","descricao":"Placa base reiniciada"})"),
            c.end());
  for (const auto& corpo : c) EXPECT_EQ(corpo.find("\"codigo\":77"), std::string::npos);

  // The next run offers only the refused one again.
  par.responder([](const Pedido&) { return RespostaPar{200, "ok"}; });
  {
    CapturaLog log;
    enviarEventos(ctx);
    EXPECT_EQ(log.linhas(), std::vector<std::string>{"1 eventos enviados e marcados no banco."});
  }
  EXPECT_EQ(enviado("eventos_sistema", e2), "1");
  EXPECT_EQ(enviado("eventos_sistema", semTexto), "0");
  // Four posts in all: 3 from the first run plus the resend of e2. Code 77 is still never posted.
  EXPECT_EQ(par.pedidos().size(), 4u);
}

// REPLACE overwrites the seeded dictionary row for code 200. Deleting the settings row makes the
// body carry id 0.
TEST_F(Sincronizacao, EventoComTextoEscapadoESemConfiguracaoVaiComId0) {
  // Code 200 has a seeded text (lane health); this one replaces it.
  db.sql("REPLACE INTO dicionario_eventos (codigo, descricao) VALUES (200, 'Porta <A> & \"B\"')");
  db.sql("DELETE FROM configuracoes_sistema");
  evento(200, "2025-01-02 03:04:05");
  CapturaLog log;
  enviarEventos(ctx);
  EXPECT_EQ(log.linhas(), std::vector<std::string>{"1 eventos enviados e marcados no banco."});
  EXPECT_EQ(corpos("/api/telemetria/api/eventos"),
            std::vector<std::string>{
                R"({"id":0,"codigo":200,"data_ocorrencia":"2025-01-02T03:04:05-03:00","descricao":"Porta \u003cA\u003e \u0026 \"B\""})"});
}

TEST_F(Sincronizacao, NoMaximo100EventosPorRodada) {
  std::string valores;
  // Builds 150 rows of code 4 into one multi-row INSERT.
  for (int i = 0; i < 150; ++i) valores += std::string(i ? "," : "") + "(1, 4, '2025-03-05 09:00:00')";
  db.sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES " + valores);
  {
    CapturaLog log;
    enviarEventos(ctx);
    // A run sends at most 100: 150 pending rows give 100, then 50, then nothing.
    EXPECT_EQ(log.linhas(), std::vector<std::string>{"100 eventos enviados e marcados no banco."});
  }
  EXPECT_EQ(par.pedidos().size(), 100u);
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM eventos_sistema WHERE enviado_servidor = 1"), "100");
  {
    CapturaLog log;
    enviarEventos(ctx);
    EXPECT_EQ(log.linhas(), std::vector<std::string>{"50 eventos enviados e marcados no banco."});
  }
  EXPECT_EQ(par.pedidos().size(), 150u);
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM eventos_sistema WHERE enviado_servidor = 0"), "0");
  {  // nothing left: no request, no line
    CapturaLog log;
    enviarEventos(ctx);
    // With nothing pending, a run neither posts nor logs.
    EXPECT_TRUE(log.linhas().empty());
  }
  EXPECT_EQ(par.pedidos().size(), 150u);
}

// Dropping the dictionary breaks the events query, and renaming nome_arquivo breaks the samples
// query. Each run logs one error and posts nothing.
TEST_F(Sincronizacao, ConsultaQueFalhaEncerraARodada) {
  evento(1);
  db.sql("DROP TABLE dicionario_eventos");
  amostra("vazio");
  db.sql("ALTER TABLE amostras_geradas CHANGE nome_arquivo nome VARCHAR(64)");
  CapturaLog log;
  enviarEventos(ctx);
  enviarAmostras(ctx);
  auto l = log.linhas();
  ASSERT_EQ(l.size(), 2u);
  // 24 and 25 are the lengths of the two prefixes, so each line must carry a reason after its
  // prefix.
  EXPECT_TRUE(l[0].starts_with("Erro ao buscar eventos: ") && l[0].size() > 24) << l[0];
  EXPECT_TRUE(l[1].starts_with("Erro ao buscar amostras: ") && l[1].size() > 25) << l[1];
  EXPECT_TRUE(par.pedidos().empty());
}

// Covers each outcome of a samples run. A "vazio" row is marked without a request, and a missing
// path or a directory is logged and marked as sent. A rejected post stays unsent, and a row
// already sent is not offered again.
TEST_F(Sincronizacao, AmostrasVaziasAusentesRecusadasEEnviadas) {
  int vazio = amostra("vazio");
  // The trailing markup and non-ASCII bytes check that the body goes out exactly as stored, not
  // parsed or re-encoded.
  std::string a = arquivo("2025-03-05/1000-1015.json", amostraExemplo(1) + "\n<&> \xc3\xa7");
  int idA = amostra("2025-03-05/1000-1015.json");
  int ausente = amostra("./2025-03-05//1015-1030.json");  // the join cleans the path
  std::string c = arquivo("2025-03-05/1030-1045.json", amostraExemplo(3));
  int idC = amostra("2025-03-05/1030-1045.json");
  // A directory at the sample's path is reported and marked just like a missing file.
  fs::create_directories(amostras() / "2025-03-05" / "1045-1100.json");  // a directory, not a file
  int diretorio = amostra("2025-03-05/1045-1100.json");
  int jaEnviada = amostra("2025-03-05/0945-1000.json", 1);
  arquivo("2025-03-05/0945-1000.json", amostraExemplo(9));

  // The peer rejects only the body equal to file c and accepts every other one.
  par.responder([&](const Pedido& p) { return p.corpo == c ? RespostaPar{500, "amostra rejeitada"} : RespostaPar{200, ""}; });
  CapturaLog log;
  enviarAmostras(ctx);
  auto l = log.linhas();
  // Rows come in no defined order, so the logged lines and the bodies are compared after sorting.
  std::sort(l.begin(), l.end());
  std::vector<std::string> esperado{
      "Amostra 2025-03-05/1000-1015.json enviada com sucesso.",
      "Arquivo JSON não encontrado (" + amostras().string() +
          "/2025-03-05/1015-1030.json). Marcando como enviado para ignorar.",
      "Arquivo JSON não encontrado (" + amostras().string() +
          "/2025-03-05/1045-1100.json). Marcando como enviado para ignorar.",
      "Falha ao enviar a amostra 2025-03-05/1030-1045.json: API retornou erro 500: amostra rejeitada",
  };
  std::sort(esperado.begin(), esperado.end());
  EXPECT_EQ(l, esperado);

  // Bodies go byte for byte; the "vazio" row and the delivered one cost no request.
  auto enviados = corpos("/api/telemetria/api/amostras");
  std::sort(enviados.begin(), enviados.end());
  std::vector<std::string> esperados{a, c};
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(enviados, esperados);
  for (const auto& p : par.pedidos()) EXPECT_EQ(p.cabecalho("Content-Type"), "application/json");

  EXPECT_EQ(enviado("amostras_geradas", vazio), "1");
  EXPECT_EQ(enviado("amostras_geradas", idA), "1");
  EXPECT_EQ(enviado("amostras_geradas", ausente), "1");
  EXPECT_EQ(enviado("amostras_geradas", idC), "0");
  EXPECT_EQ(enviado("amostras_geradas", diretorio), "1");
  EXPECT_EQ(enviado("amostras_geradas", jaEnviada), "1");
}

// A run sends at most 8 samples: 10 pending rows give 8, then 2.
TEST_F(Sincronizacao, NoMaximo8AmostrasPorRodada) {
  for (int i = 0; i < 10; ++i) {
    // Names run from 2025-03-05/1010.json to 2025-03-05/1019.json, each with its own body.
    std::string nome = "2025-03-05/10" + std::to_string(10 + i) + ".json";
    arquivo(nome, amostraExemplo(i));
    amostra(nome);
  }
  {
    CapturaLog log;
    enviarAmostras(ctx);
    EXPECT_EQ(log.linhas().size(), 8u);
  }
  EXPECT_EQ(par.pedidos().size(), 8u);
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 1"), "8");
  enviarAmostras(ctx);
  EXPECT_EQ(par.pedidos().size(), 10u);
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 0"), "0");
}

TEST_F(Sincronizacao, CentralForaDoArNaoMarcaNada) {
  // No one listens on this port, so every post fails in the transport. No failure line may contain
  // the API reply prefix.
  db.sql("UPDATE networks SET cdn_central = '127.0.0.1:" + std::to_string(portaFechada()) + "/api'");
  for (int i = 0; i < 3; ++i) {
    std::string nome = "2025-03-05/11" + std::to_string(10 + i) + ".json";
    arquivo(nome, amostraExemplo(i));
    amostra(nome);
  }
  evento(1);
  CapturaLog log;
  enviarAmostras(ctx);
  enviarEventos(ctx);
  auto l = log.linhas();
  // Four lines: one per sample, then the single event, since the samples run goes first.
  ASSERT_EQ(l.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(l[static_cast<size_t>(i)].starts_with("Falha ao enviar a amostra 2025-03-05/11")) << l[static_cast<size_t>(i)];
    EXPECT_EQ(l[static_cast<size_t>(i)].find("API retornou"), std::string::npos);
  }
  EXPECT_TRUE(l[3].starts_with("Falha ao enviar evento ")) << l[3];
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 1"), "0");
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM eventos_sistema WHERE enviado_servidor = 1"), "0");
}

// Checks kCaminhoAmostrasPadrao as a relative path. Moving into the temporary directory makes it
// resolve to the amostras subdirectory created below.
TEST_F(Sincronizacao, DiretorioPadraoEAmostrasSobODiretorioDeTrabalho) {
  auto antes = fs::current_path();
  // The previous directory is restored before any assertion, so a failing check does not leave the
  // process elsewhere.
  fs::current_path(amostras());
  ctx = ContextoUploaderTeste(db.banco(), {.chaveAPI = "chave-xyz", .diretorioAmostras = std::string(kCaminhoAmostrasPadrao)}, relogio);
  std::string corpo = arquivo("amostras/2025-03-05/1000-1015.json", amostraExemplo(1));
  amostra("2025-03-05/1000-1015.json");
  amostra("2025-03-05/1015-1030.json");
  CapturaLog log;
  enviarAmostras(ctx);
  fs::current_path(antes);
  auto l = log.linhas();
  std::sort(l.begin(), l.end());
  // The missing file is logged by its relative joined path, amostras/2025-03-05/1015-1030.json.
  EXPECT_EQ(l, (std::vector<std::string>{
                   "Amostra 2025-03-05/1000-1015.json enviada com sucesso.",
                   "Arquivo JSON não encontrado (amostras/2025-03-05/1015-1030.json). Marcando como enviado para ignorar.",
               }));
  EXPECT_EQ(corpos("/api/telemetria/api/amostras"), std::vector<std::string>{corpo});
}

// Each case is joined and then cleaned. A leading ./ is dropped, doubled slashes and . parts
// collapse, and a leading slash in the name stays under the directory. A .. climbs one level
// (/data/amostras + ../x.json gives /data/x.json), and an empty name yields the directory itself.
TEST(CaminhoAmostra, JuncaoLimpa) {
  struct Caso {
    const char* diretorio;
    const char* nome;
    const char* esperado;
  };
  const Caso casos[] = {
      {"./amostras/", "2025-03-05/1000-1015.json", "amostras/2025-03-05/1000-1015.json"},
      {"./amostras", "2025-03-05/1000-1015.json", "amostras/2025-03-05/1000-1015.json"},
      {"/data/amostras", "2025-03-05/1000-1015.json", "/data/amostras/2025-03-05/1000-1015.json"},
      {"/data//amostras/", "./2025-03-05//./1000-1015.json", "/data/amostras/2025-03-05/1000-1015.json"},
      {"/data/amostras", "/2025-03-05/x.json", "/data/amostras/2025-03-05/x.json"},  // never replaces the directory
      {"/data/amostras", "../x.json", "/data/x.json"},
      {"./amostras/", "", "amostras"},
  };
  for (const auto& c : casos) EXPECT_EQ(juntarCaminho(c.diretorio, c.nome), c.esperado) << c.diretorio << " + " << c.nome;
}

// Only the two known table names are accepted. A name carrying extra SQL, another table or an
// empty id list returns false before anything is marked.
TEST_F(Sincronizacao, MarcacaoSoNasDuasTabelasEComParametros) {
  int a1 = amostra("x1"), a2 = amostra("x2"), a3 = amostra("x3"), a4 = amostra("x4");
  int e1 = evento(1);
  // Unknown tables and empty lists are refused before any statement.
  EXPECT_FALSE(marcarComoEnviados(ctx, "leituras_trafego", {a1}));
  EXPECT_FALSE(marcarComoEnviados(ctx, "amostras_geradas SET enviado_servidor = 1 WHERE 1=1 -- ", {a1}));
  EXPECT_FALSE(marcarComoEnviados(ctx, kTabelaAmostras, {}));
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 1"), "0");

  EXPECT_TRUE(marcarComoEnviados(ctx, kTabelaAmostras, {a2}));
  // An id with no row, 999999, does not make the call fail: a1 and a4 are marked and a3 is left
  // alone.
  EXPECT_TRUE(marcarComoEnviados(ctx, kTabelaAmostras, {a1, a4, 999999}));
  EXPECT_TRUE(marcarComoEnviados(ctx, kTabelaEventos, {e1}));
  EXPECT_EQ(enviado("amostras_geradas", a1), "1");
  EXPECT_EQ(enviado("amostras_geradas", a2), "1");
  EXPECT_EQ(enviado("amostras_geradas", a3), "0");
  EXPECT_EQ(enviado("amostras_geradas", a4), "1");
  EXPECT_EQ(enviado("eventos_sistema", e1), "1");
}

// The cut-off keeps the time and goes back one calendar year. A 29 February with no match rolls to
// 1 March (2028-02-29 gives 2027-03-01), while a 28 February stays 28 February.
TEST(Retencao, CorteUmAnoCivilAntes) {
  setenv("TZ", "America/Sao_Paulo", 1);
  tzset();
  struct Caso {
    const char* agora;
    const char* corte;
  };
  const Caso casos[] = {
      {"2028-02-29 03:00:00", "2027-03-01 03:00:00"},
      {"2024-02-29 23:59:59", "2023-03-01 23:59:59"},
      {"2025-02-28 03:00:00", "2024-02-28 03:00:00"},
      {"2029-03-01 03:00:00", "2028-03-01 03:00:00"},
      {"2025-03-05 10:00:00", "2024-03-05 10:00:00"},
      {"2025-01-01 00:00:00", "2024-01-01 00:00:00"},
      {"2025-12-31 23:59:59", "2024-12-31 23:59:59"},
  };
  // lerDataHora parses each case's current time, and the cut-off is compared in the same text
  // format.
  for (const auto& c : casos) EXPECT_EQ(corteRetencao(*lerDataHora(c.agora)), c.corte) << c.agora;
}

TEST_F(Sincronizacao, RetencaoApagaArquivosELinhasAntigas) {
  relogio.definir(instanteLocal(2028, 2, 29, 3, 0, 0));  // cut-off 2027-03-01 03:00:00
  // The creation time is given explicitly because retention selects rows by it.
  auto amostraEm = [&](const std::string& nome, const std::string& criacao, const std::string& janela, int env) {
    db.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor, data_hora_criacao) VALUES ('" +
           nome + "', '" + janela + "', " + std::to_string(env) + ", '" + criacao + "')");
    return std::stoi(db.valor("SELECT MAX(id) FROM amostras_geradas"));
  };
  arquivo("2027-02-28/1000-1015.json", "a");
  arquivo("2027-03-01/0245-0300.json", "b");
  arquivo("2027-03-01/0300-0315.json", "c");
  arquivo("vazio", "not a sample");  // must survive: "vazio" rows name no file
  int velhaNaoEnviada = amostraEm("2027-02-28/1000-1015.json", "2027-02-28 10:15:05", "2027-02-28 10:00:00", 0);
  int velhaNoLimite = amostraEm("2027-03-01/0245-0300.json", "2027-03-01 02:59:59", "2027-03-01 02:45:00", 1);
  int velhaVazia = amostraEm("vazio", "2026-06-01 00:00:00", "2026-06-01 00:00:00", 1);
  int velhaSemArquivo = amostraEm("2026-01-01/0000-0015.json", "2026-01-01 00:15:00", "2026-01-01 00:00:00", 1);
  // Selected by creation time, not by window: an old window made recently stays.
  int noCorte = amostraEm("2027-03-01/0300-0315.json", "2027-03-01 03:00:00", "2020-01-01 00:00:00", 0);
  int recente = amostraEm("vazio", "2028-02-29 02:45:00", "2028-02-29 02:30:00", 1);

  // Readings one second before, exactly at and after the cut-off. Only lane 1 may go, so deletion
  // takes what is strictly older.
  db.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES"
         " (1, 100, 200, '2027-03-01 02:59:59'), (2, 100, 200, '2027-03-01 03:00:00'), (3, 100, 200, '2028-02-29 02:59:00')");
  int eVelho = evento(1, "2027-02-01 00:00:00");  // never delivered: removed all the same
  int eNoCorte = evento(2, "2027-03-01 03:00:00");

  CapturaLog log;
  limpezaRetencao(ctx);
  EXPECT_EQ(log.linhas(), (std::vector<std::string>{"Rodando rotina de retenção: Limpando dados mais velhos que 1 Ano...",
                                                    "Limpeza de retenção de 1 ano concluída."}));
  // Files of rows created before the cut-off are removed. The file of the row at the cut-off and
  // the "vazio" file stay.
  EXPECT_FALSE(fs::exists(amostras() / "2027-02-28/1000-1015.json"));
  EXPECT_FALSE(fs::exists(amostras() / "2027-03-01/0245-0300.json"));
  EXPECT_TRUE(fs::exists(amostras() / "2027-03-01/0300-0315.json"));
  EXPECT_TRUE(fs::exists(amostras() / "vazio"));
  // Old rows go whether or not they were sent, and whether or not their file exists.
  for (int id : {velhaNaoEnviada, velhaNoLimite, velhaVazia, velhaSemArquivo}) {
    EXPECT_EQ(db.contar("SELECT id FROM amostras_geradas WHERE id = " + std::to_string(id)), 0) << id;
  }
  for (int id : {noCorte, recente}) {
    EXPECT_EQ(db.contar("SELECT id FROM amostras_geradas WHERE id = " + std::to_string(id)), 1) << id;
  }
  EXPECT_EQ(db.valor("SELECT GROUP_CONCAT(numero_faixa ORDER BY numero_faixa) FROM leituras_trafego"), "2,3");
  EXPECT_EQ(db.contar("SELECT id FROM eventos_sistema WHERE id = " + std::to_string(eVelho)), 0);
  EXPECT_EQ(db.contar("SELECT id FROM eventos_sistema WHERE id = " + std::to_string(eNoCorte)), 1);
}

// Without the database the run still ends with its line, and says what it
// could not do; the samples' rows are not deleted when their files were not
// read, so the next run still finds the files.
TEST_F(Sincronizacao, RetencaoSemBancoAindaConcluiALinha) {
  // The same settings with a closed port. preparar must still succeed, and the failures show up
  // only when limpezaRetencao queries.
  auto cfg = db.config();
  cfg.porta = std::to_string(portaFechada());
  auto inalcancavel = Banco::preparar(cfg);
  ASSERT_TRUE(inalcancavel);
  ctx = ContextoUploaderTeste(**inalcancavel, {.diretorioAmostras = amostras().string()}, relogio);
  CapturaLog log;
  limpezaRetencao(ctx);
  auto linhas = log.linhas();
  // Five lines: the start, one error for each step that needs the database, and the end.
  ASSERT_EQ(linhas.size(), 5u) << ::testing::PrintToString(linhas);
  EXPECT_EQ(linhas.front(), "Rodando rotina de retenção: Limpando dados mais velhos que 1 Ano...");
  EXPECT_TRUE(linhas[1].starts_with("[ERRO] Retenção: falha ao ler as amostras antigas: ")) << linhas[1];
  EXPECT_TRUE(linhas[2].starts_with("[ERRO] Retenção: falha ao apagar de leituras_trafego: ")) << linhas[2];
  EXPECT_TRUE(linhas[3].starts_with("[ERRO] Retenção: falha ao apagar de eventos_sistema: ")) << linhas[3];
  EXPECT_EQ(linhas.back(), "Limpeza de retenção de 1 ano concluída.");
}

// An account that may delete old rows but not read the file names: the rows
// that name files stay, the others go.
TEST_F(Sincronizacao, RetencaoSemOsNomesGuardaAsLinhasDasAmostras) {
  relogio.definir(instanteLocal(2028, 2, 29, 3, 0, 0));
  arquivo("2027-02-28/1000-1015.json", "a");
  db.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, data_hora_criacao) VALUES "
         "('2027-02-28/1000-1015.json', '2027-02-28 10:00:00', '2027-02-28 10:15:05');"
         "INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) "
         "VALUES (1, 100, 200, '2027-03-01 02:59:59')");
  // The account name comes from the test database's name. Cutting it to 20 characters keeps rt_
  // plus the name within MySQL's 32-character limit for user names.
  const std::string usuario = "rt_" + db.config().nome.substr(0, 20);
  const std::string base = "`" + db.config().nome + "`.";
  // The column grant on amostras_geradas leaves out nome_arquivo, so the old samples' file names
  // cannot be read while deletion is still allowed.
  db.sql("CREATE USER '" + usuario + "'@'%' IDENTIFIED BY 'x';"
         "GRANT SELECT, DELETE ON " + base + "leituras_trafego TO '" + usuario + "'@'%';"
         "GRANT SELECT, DELETE ON " + base + "eventos_sistema TO '" + usuario + "'@'%';"
         "GRANT SELECT (id, data_hora_criacao), DELETE ON " + base + "amostras_geradas TO '" + usuario + "'@'%'");
  auto cfg = db.config();
  cfg.usuario = usuario;
  cfg.senha = "x";
  auto restrito = Banco::preparar(cfg);
  ASSERT_TRUE(restrito);
  ctx = ContextoUploaderTeste(**restrito, {.diretorioAmostras = amostras().string()}, relogio);
  CapturaLog log;
  limpezaRetencao(ctx);
  auto linhas = log.linhas();
  // The account is dropped before the asserts, so a failing check does not leave it behind.
  db.sql("DROP USER '" + usuario + "'@'%'");
  // Three lines: the start, the read error and the end. The old lane reading is deleted without
  // any error line.
  ASSERT_EQ(linhas.size(), 3u) << ::testing::PrintToString(linhas);
  EXPECT_TRUE(linhas[1].starts_with("[ERRO] Retenção: falha ao ler as amostras antigas: ")) << linhas[1];
  EXPECT_TRUE(fs::exists(amostras() / "2027-02-28/1000-1015.json"));
  EXPECT_EQ(db.contar("SELECT id FROM amostras_geradas"), 1);
  EXPECT_EQ(db.contar("SELECT id FROM leituras_trafego"), 0);
}

// Posts four events and three samples in one pass, recording at each arrival how many rows are
// already marked.
TEST_F(Sincronizacao, CadaItemMarcadoLogoQueOServidorAceita) {
  // While the server handles an item, every item it accepted before is
  // already marked: an end of the process mid-run repeats at most the one in
  // flight.
  for (int i = 0; i < 4; ++i) evento(1, "2024-05-17 14:0" + std::to_string(i) + ":00");
  for (int i = 0; i < 3; ++i) {
    std::string nome = "2025-03-05/12" + std::to_string(10 + i) + ".json";
    arquivo(nome, amostraExemplo(i));
    amostra(nome);
  }
  // The peer's view, in arrival order (written by the peer's thread: the
  // reply over the socket is no hand-off the thread sanitizer can see).
  std::mutex marcadosMutex;
  std::vector<std::string> marcadosAoChegar;
  par.responder([&](const Pedido& p) {
    // Counts the marked rows in the table of the arriving item's job at the moment the peer gets
    // the item.
    const char* tabela = p.alvo.ends_with("/api/eventos") ? "eventos_sistema" : "amostras_geradas";
    std::lock_guard trava(marcadosMutex);
    marcadosAoChegar.push_back(db.valor(std::string("SELECT COUNT(*) FROM ") + tabela + " WHERE enviado_servidor = 1"));
    return RespostaPar{201, ""};
  });
  {
    CapturaLog log;
    enviarEventos(ctx);
    enviarAmostras(ctx);
    auto l = log.linhas();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0], "4 eventos enviados e marcados no banco.");
  }
  std::lock_guard trava(marcadosMutex);
  // Events see 0 to 3 marked and samples 0 to 2, so each item was marked before the next was
  // posted.
  EXPECT_EQ(marcadosAoChegar, (std::vector<std::string>{"0", "1", "2", "3", "0", "1", "2"}));
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM eventos_sistema WHERE enviado_servidor = 0"), "0");
  EXPECT_EQ(db.valor("SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 0"), "0");
}

TEST_F(Sincronizacao, MarcacaoQueFalhaELogadaComoErroComOId) {
  // The database refuses the marking (a trigger stands for a full disk or a
  // lost privilege) after the central server accepted the items.
  for (const char* tabela : {"eventos_sistema", "amostras_geradas"}) {
    // One trigger per table fails every UPDATE with the message 'disco cheio', which the log shows
    // as Error 1644 (45000).
    db.sql(std::string("CREATE TRIGGER recusar_") + tabela + " BEFORE UPDATE ON " + tabela +
           " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'disco cheio'");
  }
  // After the first failed marking a run posts nothing more: the database
  // could not record those deliveries either.
  int e = evento(1);
  int e2 = evento(1, "2024-05-17 14:04:09");
  arquivo("2025-03-05/1300.json", amostraExemplo(1));
  int a = amostra("2025-03-05/1300.json");
  int v = amostra("vazio");
  CapturaLog log;
  enviarEventos(ctx);
  enviarAmostras(ctx);
  auto l = log.linhas();
  const std::string erro = "Error 1644 (45000): disco cheio";
  // Event rows, too, come in no defined order.
  auto eventos = [&](int id) {
    return std::vector<std::string>{
        "[ERRO] Evento " + std::to_string(id) + " aceito pelo servidor central, mas não marcado como enviado: " + erro,
        "[ERRO] Envio de eventos interrompido até o banco registrar as entregas."};
  };
  // Sample rows come in no defined order: the run ends at the first one.
  const std::vector<std::string> primeiroArquivo = {
      "Amostra 2025-03-05/1300.json enviada com sucesso.",
      "[ERRO] Amostra 2025-03-05/1300.json (id " + std::to_string(a) + ") não marcada como enviada: " + erro,
      "[ERRO] Envio de amostras interrompido até o banco registrar as entregas."};
  const std::vector<std::string> primeiroVazio = {
      "[ERRO] Amostra vazio (id " + std::to_string(v) + ") não marcada como enviada: " + erro,
      "[ERRO] Envio de amostras interrompido até o banco registrar as entregas."};
  // The first two lines belong to the events run and the rest to the samples run.
  ASSERT_GE(l.size(), 2u);
  std::vector<std::string> eventosLog(l.begin(), l.begin() + 2);
  EXPECT_TRUE(eventosLog == eventos(e) || eventosLog == eventos(e2)) << ::testing::PrintToString(l);
  std::vector<std::string> amostrasLog(l.begin() + 2, l.end());
  EXPECT_TRUE(amostrasLog == primeiroArquivo || amostrasLog == primeiroVazio) << ::testing::PrintToString(l);
  for (const auto& linha : l) EXPECT_EQ(linha.find("marcados"), std::string::npos) << linha;
  EXPECT_EQ(corpos("/api/telemetria/api/eventos").size(), 1u) << "the second event was not posted";
  // A sample post happens only when the file row came first; a "vazio" row fails its marking
  // without any post.
  EXPECT_EQ(corpos("/api/telemetria/api/amostras").size(), amostrasLog == primeiroArquivo ? 1u : 0u);
  EXPECT_EQ(enviado("eventos_sistema", e), "0");
  EXPECT_EQ(enviado("eventos_sistema", e2), "0");
  EXPECT_EQ(enviado("amostras_geradas", a), "0");
}

// The schedule must still deliver every event and sample exactly once and log that later firings
// were skipped while a run was still going.
TEST_F(Sincronizacao, CentralMaisLentoQueOIntervaloRecebeCadaItemUmaVez) {
  // The whole schedule on a simulated clock, its minutes a few milliseconds
  // apart. The central server holds its first event until four more event
  // firings have come (10:02 held until 10:10) and its first sample until two
  // more sample firings have come (10:05 held until 10:15): every run
  // overlaps later firings of its job.
  for (int i = 0; i < 4; ++i) evento(1, "2024-05-17 15:0" + std::to_string(i) + ":00");
  for (int i = 0; i < 3; ++i) {
    std::string nome = "2025-03-05/14" + std::to_string(10 + i) + ".json";
    arquivo(nome, amostraExemplo(i));
    amostra(nome);
  }
  std::atomic<long long> minutoSimulado{0};  // minutes since 10:00
  const Instante dezHoras = instanteLocal(2025, 3, 5, 10, 0, 0);
  // Holds the peer's reply until the simulated minute reaches the given one, or until 20 seconds
  // pass.
  auto segurarAte = [&](long long minuto) {
    esperarAte([&] { return minutoSimulado.load() >= minuto; }, std::chrono::seconds(20));
  };
  bool primeiroEvento = true, primeiraAmostra = true;
  // While the first event is held, runs of the other jobs go on beside it:
  // the sample run of 10:05 and a status run wait for the server too.
  bool outrosJobsJuntos = false;
  par.responder([&](const Pedido& p) {
    // std::exchange returns true only on the first call, so only the first event is held.
    if (p.alvo.ends_with("/api/eventos") && std::exchange(primeiroEvento, false)) {
      segurarAte(10);
      // Three or more runs at once means the held events run, a samples run and a status run are
      // all in flight together.
      outrosJobsJuntos = esperarAte([] { return execucoesEmAndamento() >= 3; }, std::chrono::seconds(20));
    }
    if (p.alvo.ends_with("/api/amostras") && std::exchange(primeiraAmostra, false)) segurarAte(15);
    return RespostaPar{201, ""};
  });

  RelogioFixo relogioAgenda(instanteLocal(2025, 3, 5, 10, 0, 30));
  const Instante horizonte = instanteLocal(2025, 3, 5, 10, 30, 0);
  // The wait function the scheduler calls. Instead of sleeping until ate, it moves the fixed clock
  // there, publishes the minute for the peer and sleeps 5 ms. Past 10:30 it returns false.
  Agendador agendador(relogioAgenda, [&](Instante ate) {
    if (ate > horizonte) return false;
    relogioAgenda.definir(ate);
    // For example, ate = 10:05:00 gives minute 5, and 10:10:00 gives 10, which releases the held
    // event.
    minutoSimulado = std::chrono::duration_cast<std::chrono::minutes>(ate - dezHoras).count();
    struct timespec ts{0, 5'000'000};
    nanosleep(&ts, nullptr);
    return true;
  });
  // The disk check runs with the schedule too: the free share of this
  // machine's disk must not add an event of its own.
  ctx.mudar().limitesDisco.avisoPct = 0;
  ctx.mudar().limitesDisco.limpezaPct = 0;
  registrarTarefas(agendador, ctx);
  CapturaLog log;
  agendador.iniciar();
  bool entregues = esperarAte([&] {
    return db.valor("SELECT COUNT(*) FROM eventos_sistema WHERE enviado_servidor = 0") == "0" &&
           db.valor("SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 0") == "0";
  });
  minutoSimulado = 1000;  // lets a held request go if the wait above ran out
  agendador.parar();
  agendador.esperarDisparos();  // no firing outlives the test's context
  ASSERT_EQ(execucoesEmAndamento(), 0);
  auto l = log.linhas();
  ASSERT_TRUE(entregues);

  // Sorts a copy and checks that no two neighbors are equal, so each body arrived only once.
  auto semRepeticao = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return std::adjacent_find(v.begin(), v.end()) == v.end();
  };
  auto eventos = corpos("/api/telemetria/api/eventos");
  auto amostrasRecebidas = corpos("/api/telemetria/api/amostras");
  EXPECT_EQ(eventos.size(), 4u);
  EXPECT_TRUE(semRepeticao(eventos));
  EXPECT_EQ(amostrasRecebidas.size(), 3u);
  EXPECT_TRUE(semRepeticao(amostrasRecebidas));
  // Searches the log for the scheduler's skip line for the given job.
  auto pulou = [&](const std::string& job) {
    return std::any_of(l.begin(), l.end(), [&](const std::string& s) {
      return s.starts_with("Execução anterior de " + job + " ainda em andamento; disparo das ") && s.ends_with(" ignorado.");
    });
  };
  // Fails when the held event run kept the other jobs from starting.
  EXPECT_TRUE(outrosJobsJuntos) << "a run of one job held back the other jobs";
  EXPECT_TRUE(pulou("enviarEventos"));
  EXPECT_TRUE(pulou("enviarAmostras"));
}
