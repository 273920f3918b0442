// Streamed exports through the real `web` program while the database stalls
// under them: another session holds a write lock on the table the export
// reads, so each export's next batch waits inside the database. The site's
// other clients (the login page, a static file, a small API) are answered
// meanwhile, and the exports complete once the lock goes, or end cut short
// (no closing chunk, connection closed) when their waiting batches are killed.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "tests/apoio/porta.h"
#include "tests/apoio/texto.h"
#include "tests/web_api_apoio.h"
#include "web/http/servidor.h"

using namespace estacao;

namespace {

using namespace std::chrono_literals;

// What one export's client received.
struct Recebido {
  std::string bruto;     // every byte, head included
  bool fechada = false;  // the server closed the connection (rather than the wait running out)
};

// How a slow client reads: reading pauses after `pausa` bytes (0: never)
// until `seguir` holds; once `desistir` holds the client hangs up.
struct Ritmo {
  size_t pausa = 0;
  std::atomic<bool> seguir{false};
  std::atomic<bool> desistir{false};
  std::atomic<int> pausadas{0};  // clients that reached their pause
  std::atomic<size_t> bytes{0};  // received by all the clients so far
};

// One export read over a raw connection as a slow client would (a small
// receive buffer, at `ritmo`), on to the server's close ("Connection: close").
Recebido receberExportacao(int porta, const std::string& alvo, const std::string& token, Ritmo& ritmo) {
  Recebido r;
  int s = conectarLocal(porta, 16 * 1024);
  if (s < 0) return r;
  std::string pedido = "GET " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: iot_session=" +
                       token + "\r\n\r\n";
  if (send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pedido.size())) {
    close(s);
    return r;
  }
  auto fim = std::chrono::steady_clock::now() + 120s;
  bool pausou = false;
  char buf[16384];
  while (std::chrono::steady_clock::now() < fim && !ritmo.desistir) {
    if (ritmo.pausa > 0 && !pausou && r.bruto.size() >= ritmo.pausa) {
      pausou = true;
      ++ritmo.pausadas;
      while (!ritmo.seguir && !ritmo.desistir && std::chrono::steady_clock::now() < fim) {
        std::this_thread::sleep_for(20ms);
      }
    }
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) {
      r.fechada = true;
      break;
    }
    r.bruto.append(buf, static_cast<size_t>(n));
    ritmo.bytes += static_cast<size_t>(n);
  }
  close(s);
  return r;
}

// `n` requests for `alvo` on connections open at the same time; how many got
// a 200. Beyond the per-address limit the server closes a connection unanswered.
int atendidasJuntas(int porta, const std::string& alvo, int n) {
  std::vector<int> socks;
  for (int i = 0; i < n; ++i) {
    int s = conectarLocal(porta);
    if (s >= 0) socks.push_back(s);
  }
  std::string pedido = "GET " + alvo + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  for (int s : socks) (void)send(s, pedido.data(), pedido.size(), MSG_NOSIGNAL);
  int atendidas = 0;
  for (int s : socks) {
    std::string resposta;
    char buf[4096];
    auto fim = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < fim) {
      pollfd p{s, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t k = recv(s, buf, sizeof buf, 0);
      if (k <= 0) break;
      resposta.append(buf, static_cast<size_t>(k));
    }
    if (resposta.rfind("HTTP/1.1 200 ", 0) == 0) ++atendidas;
    close(s);
  }
  return atendidas;
}

// A chunked reply taken apart: its status, its body, and whether the
// closing zero-length chunk came (a body cut short has none).
struct Picada {
  int status = -1;
  std::string cabeca, corpo;
  bool completa = false;
};

std::optional<Picada> desfazerPedacos(const std::string& bruto) {
  Picada p;
  size_t fimCabeca = bruto.find("\r\n\r\n");
  if (bruto.rfind("HTTP/1.1 ", 0) != 0 || fimCabeca == std::string::npos) return std::nullopt;
  p.status = std::atoi(bruto.substr(9, 3).c_str());
  p.cabeca = bruto.substr(0, fimCabeca + 2);
  size_t i = fimCabeca + 4;
  for (;;) {
    size_t fimLinha = bruto.find("\r\n", i);
    if (fimLinha == std::string::npos) return p;  // cut in a chunk's size line
    size_t tamanho = 0;
    std::string hexa = bruto.substr(i, fimLinha - i);
    if (hexa.empty() || hexa.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    tamanho = std::stoul(hexa, nullptr, 16);
    i = fimLinha + 2;
    if (tamanho == 0) {
      p.completa = bruto.compare(i, std::string::npos, "\r\n") == 0;
      return p;
    }
    if (bruto.size() < i + tamanho + 2) {
      p.corpo.append(bruto, i, std::string::npos);  // cut inside a chunk
      return p;
    }
    if (bruto.compare(i + tamanho, 2, "\r\n") != 0) return std::nullopt;
    p.corpo.append(bruto, i, tamanho);
    i += tamanho + 2;
  }
}

constexpr int kPassagens = 120000;  // far more than the socket buffers and the server's buffer hold
constexpr int kJanelas = 450;       // a few batches of windows
constexpr int kExportacoes = 4;     // at once: more than the event loops, so none is left free
constexpr int kPorEndereco = 8;     // open connections per client address

const std::string kAlvoPassagens = "/api/passagens/csv?inicio=2024-05-17T00:00&fim=2024-05-18T23:59";
const std::string kLotePassagens = "SELECT id, DATE_FORMAT(data_hora_registro";
const std::string kAlvoAmostras = "/api/amostras/csv?inicio=2024-05-17T00:00&fim=2024-05-18T23:59";

class ExportarEspera : public ::testing::Test {
 public:
  void SetUp() override {
    // The kExportacoes exports come from one session: it may run them all,
    // and twice that, since a finished export's place may come back a moment
    // after its client saw the end (the limits are not what is tested here).
    // The batches must wait in the database for as long as the lock holds:
    // the site's own time-out (WEB_DB_TIMEOUT) is set far off.
    site_ = std::make_unique<SiteTeste>(Ambiente{{"WEB_DB_TIMEOUT", "600"},
                                                 {"WEB_CONEXOES_POR_ENDERECO", std::to_string(kPorEndereco)},
                                                 {"WEB_EXPORTACOES_POR_SESSAO", std::to_string(2 * kExportacoes)},
                                                 {"WEB_EXPORTACOES", std::to_string(2 * kExportacoes)}});
    ASSERT_TRUE(site_->pronto()) << site_->log();
    banco().sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                "tempo_ocupacao_ms, data_hora_registro) SELECT seq % 65536, 1 + seq % 8, 100 + seq % 300, 2, "
                "200 + seq % 500, TIMESTAMP('2024-05-17 00:00:00') + INTERVAL (seq % 172800) SECOND "
                "FROM seq_0_to_" + std::to_string(kPassagens - 1));
    // Windows whose files are missing: one line each, saying so.
    banco().sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) SELECT "
                "CONCAT('2024-05-17/falta-', seq, '.json'), TIMESTAMP('2024-05-17 00:00:00') + INTERVAL seq MINUTE "
                "FROM seq_0_to_" + std::to_string(kJanelas - 1));
  }

  BancoTeste& banco() { return site_->banco; }

  // Another session locks `tabela` for writing and keeps the lock while it
  // sleeps; the lock goes when that session is killed.
  void travar(const std::string& tabela) {
    const auto& cfg = banco().config();
    trava_ = std::make_unique<ProcessoTeste>(
        "/usr/bin/mariadb",
        std::vector<std::string>{"--no-defaults", "--protocol=tcp", "-h" + cfg.host, "-P" + cfg.porta,
                                 "-u" + cfg.usuario, "-p" + cfg.senha, cfg.nome, "-e",
                                 "LOCK TABLES " + tabela + " WRITE; SELECT SLEEP(300)"},
        dirTrava_.caminho(), std::map<std::string, std::string>{});
    ASSERT_TRUE(esperarAte([&] { return banco().valor(kSessaoTrava) == "1"; })) << trava_->saidaErro();
  }

  // Kills the locking session if there is one, whatever state the test is in.
  void soltarTrava() {
    std::vector<std::string> ids;
    (void)banco().banco().consultar(kIdTrava, {}, [&](const Linha& l) { ids.push_back(l.texto(0).value_or("")); });
    for (const auto& id : ids) (void)banco().banco().executar("KILL " + id, {});
  }

  void destravar() {
    banco().sql("KILL " + banco().valor(kIdTrava));
    ASSERT_TRUE(esperarAte([&] { return banco().valor(kSessaoTrava) == "0"; }));
  }

  // The site's batch reads that wait on the database now.
  std::vector<std::string> lotesEsperando(const std::string& inicioConsulta) {
    std::vector<std::string> ids;
    auto r = banco().banco().consultar(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE ? AND ID <> CONNECTION_ID() "
        "AND DB = DATABASE()",
        {inicioConsulta + "%"}, [&](const Linha& l) { ids.push_back(l.texto(0).value_or("")); });
    EXPECT_TRUE(r) << (r ? "" : r.error().texto);
    return ids;
  }

  // The login page ("/" without a session), a static file and a small API,
  // each on a fresh connection, twice over: every one must be answered.
  void outrosClientesAtendidos() {
    struct Pedido {
      const char* caminho;
      bool comSessao;
    } pedidos[] = {{"/", false}, {"/static/css/estacao.css", false}, {"/api/metrics/device", true}};
    for (int volta = 0; volta < 2; ++volta) {
      for (const auto& p : pedidos) {
        httplib::Client c("127.0.0.1", site_->web->porta());
        c.set_read_timeout(15, 0);
        auto r = p.comSessao ? c.Get(p.caminho, WebTeste::comSessao(site_->token)) : c.Get(p.caminho);
        ASSERT_TRUE(r) << p.caminho << ": " << httplib::to_string(r.error());
        EXPECT_EQ(r->status, 200) << p.caminho;
      }
    }
  }

  // kExportacoes clients reading `alvo` at `ritmo_`, each on its own thread.
  void exportar(const std::string& alvo) {
    recebidos_.assign(kExportacoes, Recebido{});
    for (size_t i = 0; i < recebidos_.size(); ++i) {
      clientes_.emplace_back([this, alvo, i] {
        recebidos_[i] = receberExportacao(site_->web->porta(), alvo, site_->token, *ritmo_);
      });
    }
  }

  // Waits for the clients; on an early failure the lock goes first, so they end.
  void juntar() {
    ritmo_->seguir = true;
    for (auto& t : clientes_) t.join();
    clientes_.clear();
  }

  void TearDown() override {
    if (clientes_.empty()) return;
    soltarTrava();
    juntar();
  }

  // Sessions on this test's own database only: other tests share the server.
  static constexpr const char* kSessaoTrava =
      "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(300)%' AND DB = DATABASE()";
  static constexpr const char* kIdTrava =
      "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(300)%' AND DB = DATABASE()";
  std::unique_ptr<SiteTeste> site_;
  DiretorioTemporario dirTrava_;
  std::unique_ptr<ProcessoTeste> trava_;
  std::unique_ptr<Ritmo> ritmo_ = std::make_unique<Ritmo>();
  std::vector<Recebido> recebidos_;
  std::vector<std::thread> clientes_;
};

}  // namespace

TEST_F(ExportarEspera, BancoParadoNaoSeguraOsOutrosClientes) {
  struct Caso {
    const char* nome;
    std::string alvo;
    const char* tabela;         // locked by another session
    const char* lote;           // how the export's batch read starts
    size_t pausa;               // 0: locked before the request; else after the client read this much
    bool matarLotes;            // the stall ends by killing the waiting batch reads, not by the lock going
    long long linhas;           // lines of the complete file, its header included
    const char* erroNoLog;      // logged when the export is cut
  } casos[] = {
      {"amostras paradas antes do primeiro lote", kAlvoAmostras, "amostras_geradas",
       "SELECT id, DATE_FORMAT(data_hora_janela", 0, false, kJanelas + 1, ""},
      {"passagens paradas no meio do arquivo", kAlvoPassagens, "leituras_trafego",
       kLotePassagens.c_str(), 4000, false, kPassagens + 1, ""},
      {"passagens cortadas quando os lotes parados morrem", kAlvoPassagens, "leituras_trafego",
       kLotePassagens.c_str(), 4000, true, kPassagens + 1,
       "[ERRO] Falha na exportação de passagens:"},
  };
  // At most one batch read per export waits at a time, and no more than
  // the server's producing threads at once.
  const size_t esperados = std::min<size_t>(kExportacoes, LimitesServidor{}.produtores);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.pausa == 0) {
      ASSERT_NO_FATAL_FAILURE(travar(c.tabela));
    }
    ritmo_ = std::make_unique<Ritmo>();
    ritmo_->pausa = c.pausa;
    ritmo_->seguir = c.pausa == 0;
    exportar(c.alvo);
    if (c.pausa > 0) {
      ASSERT_TRUE(esperarAte([&] { return ritmo_->pausadas == kExportacoes; }, 60s))
          << "every export started: " << ritmo_->pausadas << " of " << kExportacoes;
      ASSERT_NO_FATAL_FAILURE(travar(c.tabela));
      ritmo_->seguir = true;
    }
    ASSERT_TRUE(esperarAte([&] { return lotesEsperando(c.lote).size() == esperados; }, 60s))
        << "the exports' batch reads wait on the lock: " << lotesEsperando(c.lote).size();

    ASSERT_NO_FATAL_FAILURE(outrosClientesAtendidos());
    EXPECT_EQ(lotesEsperando(c.lote).size(), esperados) << "the answers came while the exports waited";

    if (c.matarLotes) {
      // Each export's waiting read is killed in turn (the queued ones reach
      // the lock as the first ones fail), until every export has ended.
      EXPECT_TRUE(esperarAte(
          [&] {
            for (const auto& id : lotesEsperando(c.lote)) (void)banco().banco().executar("KILL QUERY " + id, {});
            return contar(site_->log(), c.erroNoLog) >= static_cast<size_t>(kExportacoes);
          },
          60s))
          << site_->log();
    }
    ASSERT_NO_FATAL_FAILURE(destravar());
    juntar();

    for (size_t i = 0; i < recebidos_.size(); ++i) {
      SCOPED_TRACE("export " + std::to_string(i));
      const Recebido& r = recebidos_[i];
      EXPECT_TRUE(r.fechada) << "the server closed the connection at the end";
      auto p = desfazerPedacos(r.bruto);
      ASSERT_TRUE(p) << "well-formed chunks: " << r.bruto.substr(0, 300);
      EXPECT_EQ(p->status, 200);
      EXPECT_NE(p->cabeca.find("Transfer-Encoding: chunked"), std::string::npos) << p->cabeca;
      if (c.matarLotes) {
        EXPECT_FALSE(p->completa) << "a cut export must not look complete";
        EXPECT_LT(contar(p->corpo, "\n"), static_cast<size_t>(c.linhas));
      } else {
        EXPECT_TRUE(p->completa);
        EXPECT_EQ(contar(p->corpo, "\n"), static_cast<size_t>(c.linhas));
      }
    }
  }
  // Afterwards a whole export goes through again.
  auto r = site_->get(kAlvoPassagens);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(contar(r->body, "\n"), static_cast<size_t>(kPassagens + 1));
}

// Clients that hang up while their exports wait on the stalled database: the
// server cannot see it while their connections sleep (they keep their places
// against the per-address limit), but once the database answers again it
// finds them gone, stops their producers and frees every place they held.
TEST_F(ExportarEspera, ClientesQueDesistemNaEsperaSaoSoltos) {
  const std::string estatico = "/static/css/estacao.css";
  const size_t esperados = std::min<size_t>(kExportacoes, LimitesServidor{}.produtores);
  ritmo_->pausa = 4000;
  exportar(kAlvoPassagens);
  ASSERT_TRUE(esperarAte([&] { return ritmo_->pausadas == kExportacoes; })) << "every export started";
  ASSERT_NO_FATAL_FAILURE(travar("leituras_trafego"));
  ritmo_->seguir = true;
  ASSERT_TRUE(esperarAte([&] { return lotesEsperando(kLotePassagens).size() == esperados; }, 60s));
  // The clients take what was made before the stall (an export with bytes
  // still to send sees its client leave when it writes them, and lets its
  // place go at once): nothing more arrives over half a second.
  ASSERT_TRUE(esperarAte(
      [&] {
        size_t antes = ritmo_->bytes;
        std::this_thread::sleep_for(500ms);
        return ritmo_->bytes == antes;
      },
      60s));
  ritmo_->desistir = true;
  juntar();
  for (const auto& r : recebidos_) {
    EXPECT_FALSE(r.fechada) << "the client, not the server, hung up";
    EXPECT_EQ(r.bruto.rfind("HTTP/1.1 200 ", 0), 0u) << r.bruto.substr(0, 200);
  }
  // Those left waiting on the database keep their places: the server cannot
  // see the hang-up until it has something to write. (One that still had
  // bytes in flight when its client left may have gone already.)
  const int atendidas = atendidasJuntas(site_->web->porta(), estatico, kPorEndereco);
  EXPECT_LT(atendidas, kPorEndereco) << "the waiting exports hold their places";
  EXPECT_GE(atendidas, kPorEndereco - kExportacoes);

  ASSERT_NO_FATAL_FAILURE(destravar());
  EXPECT_TRUE(esperarAte([&] { return atendidasJuntas(site_->web->porta(), estatico, kPorEndereco) == kPorEndereco; }))
      << "the abandoned exports' connections were let go";
  EXPECT_EQ(site_->log().find("Falha na exportação"), std::string::npos) << "a client leaving is no failure";
  auto r = site_->get(kAlvoPassagens);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(contar(r->body, "\n"), static_cast<size_t>(kPassagens + 1));
}
