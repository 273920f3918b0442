// Each event and sample reaches the central server once, whatever happens to
// the database between the post and its marking: stopped, frozen (SIGSTOP: a
// stalled SD card) or the uploader killed while the marking hangs. The
// central server is a real local HTTP peer; the database a private server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/par_http.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/servidor_proprio.h"
#include "tests/uploader_apoio.h"
#include "uploader/contexto.h"
#include "uploader/diario.h"
#include "uploader/sincronizacao.h"

using namespace estacao;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A station's delivery state: a private server with five events and three
// samples, a peer that counts what it receives and can hit the database at
// the second post, and the journal in a temporary directory.
struct Bancada {
  ServidorProprio servidor;
  std::unique_ptr<BancoTeste> db;
  ParHttp central;
  DiretorioTemporario dir;
  std::mutex trava;
  std::map<std::string, int> recebidos;  // body -> times received
  int posts = 0;

  // What hits the database at the second post, before the answer (once).
  void aoSegundoPost(std::function<void()> f) {
    std::lock_guard t(trava);
    falha = std::move(f);
  }

  bool preparar() {
    if (servidor.porta() == 0) return false;
    db = servidor.banco();
    db->sql(sqlTabelasWeb());
    db->sql("INSERT INTO networks (cdn_central) VALUES ('127.0.0.1:" + std::to_string(central.porta()) +
            "/api/telemetria')");
    for (int i = 0; i < 5; ++i) {
      db->sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro) VALUES (" +
              std::to_string(i) + ", 1, '2025-03-05 10:0" + std::to_string(i) + ":00')");
    }
    for (int i = 0; i < 3; ++i) {
      std::string nome = "2025-03-05/10" + std::to_string(i) + "0-10" + std::to_string(i) + "1.json";
      fs::create_directories((amostras() / nome).parent_path());
      escreverArquivo(amostras() / nome, "{\"amostra\": " + std::to_string(i) + "}");
      db->sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES ('" + nome +
              "', '2025-03-05 10:0" + std::to_string(i) + ":00')");
    }
    central.responder([this](const Pedido& p) {
      if (p.alvo.ends_with("/api/status")) return RespostaPar{201, ""};
      std::function<void()> f;
      {
        std::lock_guard t(trava);
        ++recebidos[p.corpo];
        if (++posts == 2) f = std::exchange(falha, nullptr);
      }
      if (f) f();
      return RespostaPar{201, ""};
    });
    return true;
  }
  fs::path amostras() const { return dir.caminho() / "amostras"; }
  std::function<void()> falha;  // under trava
  fs::path diario() const { return dir.caminho() / "spool" / "uploader.diario"; }
  int totalRecebido() {
    std::lock_guard t(trava);
    int n = 0;
    for (const auto& [_, v] : recebidos) n += v;
    return n;
  }
  int repetidos() {
    std::lock_guard t(trava);
    int n = 0;
    for (const auto& [_, v] : recebidos) n += v - 1;
    return n;
  }
  long long pendentes() {
    return db->contar("SELECT id FROM eventos_sistema WHERE enviado_servidor = 0") +
           db->contar("SELECT id FROM amostras_geradas WHERE enviado_servidor = 0");
  }
};

}  // namespace

// The database stopped or frozen right after the central server accepted the
// second item: the marking fails, the run posts nothing more, and the next
// run marks the accepted item from the journal before it posts the rest.
TEST(EntregaUnica, BancoParadoOuCongeladoEntreOPostEAMarcacao) {
  struct Caso {
    const char* nome;
    bool congelar;
    bool eventos;  // the job hit: events or samples
  };
  const Caso casos[] = {
      {"stopped, events", false, true},
      {"stopped, samples", false, false},
      {"frozen, events", true, true},
      {"frozen, samples", true, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Bancada b;
    ASSERT_TRUE(b.preparar());
    ConfiguracaoBanco config = b.db->config();
    config.limiteLeitura = 3s;  // a frozen server fails the marking after 3 s
    auto pool = Banco::preparar(config, LimitesPool{5, 2, 300s});
    ASSERT_TRUE(pool);
    DiarioEntregas diario(b.diario());
    ConfiguracaoUploader ajustes{.diretorioAmostras = b.amostras().string()};
    ajustes.limitesDisco.avisoPct = 0;
    ajustes.limitesDisco.limpezaPct = 0;
    const ContextoUploader ctx(std::move(ajustes), **pool, {}, &diario);
    b.aoSegundoPost([&] { EXPECT_TRUE(caso.congelar ? b.servidor.congelar() : b.servidor.parar()); });
    auto executar = [&] { caso.eventos ? enviarEventos(ctx) : enviarAmostras(ctx); };
    const int total = caso.eventos ? 5 : 3;

    executar();
    EXPECT_EQ(b.totalRecebido(), 2) << "the run stopped posting after the failed marking";
    auto noDiario = diario.ler();
    ASSERT_TRUE(noDiario);
    EXPECT_EQ(noDiario->size(), 1u) << "the accepted, unmarked item is in the journal";
    ASSERT_TRUE(caso.congelar ? b.servidor.descongelar() : b.servidor.iniciar());
    for (int i = 0; i < 3 && b.totalRecebido() < total; ++i) executar();
    EXPECT_EQ(b.totalRecebido(), total);
    EXPECT_EQ(b.repetidos(), 0);
    EXPECT_EQ(b.pendentes(), caso.eventos ? 3 : 5) << "the other job's items are untouched";
    auto resto = diario.ler();
    ASSERT_TRUE(resto);
    EXPECT_TRUE(resto->empty());
  }
}

// The real uploader killed while its marking hangs on a frozen server; the
// next uploader marks the journal's item first and posts only the rest.
TEST(EntregaUnica, UploaderMortoEntreOPostEAMarcacao) {
  Bancada b;
  ASSERT_TRUE(b.preparar());
  b.db->sql("DELETE FROM eventos_sistema");  // the samples alone: they run every minute here
  b.aoSegundoPost([&] { EXPECT_TRUE(b.servidor.congelar()); });
  std::map<std::string, std::string> ambiente = b.db->ambiente();
  ambiente["AMOSTRAS_PATH"] = b.amostras().string();
  ambiente["UPLOADER_DIARIO"] = b.diario().string();
  ambiente["ENVIO_AMOSTRAS_CRON"] = "* * * * *";
  ambiente["API_KEY"] = "chave";
  ambiente["API_URL"] = "\x01";
  ambiente["API_URL_PADRAO"] = "\x01";
  ambiente["DISCO_AVISO_PCT"] = "0";
  ambiente["DISCO_LIMPEZA_PCT"] = "0";
  auto uploader = std::make_unique<ProcessoTeste>(caminhoPrograma("uploader"), std::vector<std::string>{},
                                                  b.dir.caminho(), ambiente);
  // The first samples run comes at the next full minute.
  bool anotado = esperarAte([&] {
    auto d = DiarioEntregas(b.diario()).ler();
    return d && d->size() == 2;
  }, 90s);
  uploader->matar();
  ASSERT_TRUE(b.servidor.descongelar());
  ASSERT_TRUE(anotado) << uploader->saidaErro();
  EXPECT_EQ(b.totalRecebido(), 2);

  uploader = std::make_unique<ProcessoTeste>(caminhoPrograma("uploader"), std::vector<std::string>{},
                                             b.dir.caminho(), ambiente);
  EXPECT_TRUE(esperarAte([&] { return b.db->contar("SELECT id FROM amostras_geradas WHERE enviado_servidor = 0") == 0; },
                         90s))
      << uploader->saidaErro();
  uploader->matar();
  EXPECT_EQ(b.totalRecebido(), 3);
  EXPECT_EQ(b.repetidos(), 0) << uploader->saidaErro();
}
