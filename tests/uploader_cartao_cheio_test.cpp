// A full card, for real: a private MariaDB whose data directory is a small
// tmpfs, filled up with a filler file. The disk budget's emergency pruning
// frees space and the collector goes on counting; once nothing can be pruned
// and the card is full, the collector keeps the passages, the site says the
// card is full, and every passage is stored once space comes back.
// Needs the right to mount (tests run as root); skipped otherwise.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>
#include <string>

#include "estacao/espaco_disco.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/linha_serial.h"
#include "tests/apoio/processo.h"
#include "tests/collector_apoio.h"
#include "tests/web_api_apoio.h"
#include "uploader/contexto.h"
#include "uploader/disco.h"

using namespace estacao;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string executar(const std::string& cmd, int* status) {
  FILE* f = popen(cmd.c_str(), "r");
  std::string saida;
  char buf[256];
  while (fgets(buf, sizeof buf, f)) saida += buf;
  *status = pclose(f);
  return saida;
}

// Grows `arquivo` until the file system keeps only `deixarPct` percent free
// (0: everything it can take).
void encher(const fs::path& arquivo, double deixarPct) {
  auto e = medirFs(arquivo.parent_path().string());
  ASSERT_TRUE(e);
  auto deixar = static_cast<std::uint64_t>(deixarPct / 100.0 * static_cast<double>(e->total));
  if (e->livre <= deixar) return;
  int fd = open(arquivo.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  off_t atual = lseek(fd, 0, SEEK_END);
  // Block by block when filling up completely, so the last partial room is taken too.
  off_t mais = static_cast<off_t>(e->livre - deixar);
  if (posix_fallocate(fd, atual, mais) != 0 && deixarPct > 0) ADD_FAILURE() << "fallocate";
  if (deixarPct == 0) {
    static const std::string bloco(4096, 'x');
    while (write(fd, bloco.data(), bloco.size()) > 0) {
    }
  }
  close(fd);
}

double pctLivre(const fs::path& caminho) {
  auto e = medirFs(caminho.string());
  return e ? 100.0 * static_cast<double>(e->livre) / static_cast<double>(e->total) : -1;
}

}  // namespace

TEST(CartaoCheio, PodaLiberaEspacoEDepoisAFilaGuardaAsPassagens) {
  DiretorioTemporario base;
  const fs::path cartao = base.caminho() / "cartao";
  fs::create_directories(cartao);
  if (mount("tmpfs", cartao.c_str(), "tmpfs", 0, "size=96m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); this test needs root";
  }
  struct Desmontar {
    fs::path p;
    ~Desmontar() { umount2(p.c_str(), MNT_DETACH); }
  } desmontar{cartao};

  // The server: small redo log and buffer pool, and the system tablespace
  // grown a megabyte at a time, so its own files fit on the small card.
  const std::string db = caminhoFonte("scripts/db.sh");
  const std::string dirServidor = (cartao / "db").string();
  int st = 0;
  std::string porta = executar("DB_OPCOES='--innodb-log-file-size=4M --innodb-buffer-pool-size=16M "
                               "--innodb-autoextend-increment=1' DB_USER=estacao DB_PASS=estacao '" +
                                   db + "' start '" + dirServidor + "' 2>&1",
                               &st);
  struct Parar {
    std::string cmd;
    ~Parar() { (void)std::system(cmd.c_str()); }
  } parar{"'" + db + "' stop '" + dirServidor + "' >/dev/null 2>&1"};
  ASSERT_EQ(st, 0) << porta;
  while (!porta.empty() && (porta.back() == '\n' || porta.back() == ' ')) porta.pop_back();

  BancoTeste banco(ConfiguracaoBanco{.usuario = "estacao", .senha = "estacao", .host = "127.0.0.1", .porta = porta, .nome = ""});

  // A year's worth in miniature: 300 000 consolidated passages of delivered
  // windows, and 100 recent ones not yet consolidated.
  for (int lote = 0; lote < 6; ++lote) {
    banco.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, "
              "data_hora_registro, consolidado) SELECT 1 + seq % 8, 100 + seq % 50, 2, 150 + seq % 70, "
              "TIMESTAMP('2025-01-01') + INTERVAL (" + std::to_string(lote) + " * 50000 + seq) SECOND, 1 "
              "FROM seq_1_to_50000");
  }
  banco.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) "
            "SELECT 1, 100, 100, NOW() - INTERVAL seq SECOND FROM seq_1_to_100");
  banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES "
            "('2025-01-01/0000-0015.json', '2025-01-01 00:00:00', 1)");

  // The samples on a card of their own with room to spare: only the data's
  // card fills up, however full this machine's disk is.
  const fs::path amostras = base.caminho() / "amostras";
  fs::create_directories(amostras);
  ASSERT_EQ(mount("tmpfs", amostras.c_str(), "tmpfs", 0, "size=32m"), 0) << std::strerror(errno);
  Desmontar desmontarAmostras{amostras};
  DiretorioTemporario trabalho;
  LinhaSerial linha;
  auto ambiente = banco.ambiente();
  ambiente["AMOSTRAS_PATH"] = amostras.string();
  SiteTeste site(banco, ambiente);  // started while the card has room for its own tables
  ASSERT_TRUE(site.pronto()) << site.log();
  ambiente["SERIAL_DEVICE"] = linha.caminho();
  const fs::path spool = trabalho.caminho() / "spool" / "coletor.spool";  // on the machine's own disk
  ambiente["COLETOR_SPOOL"] = spool.string();
  auto coletor = std::make_unique<ProcessoTeste>(caminhoPrograma("collector-basic"), std::vector<std::string>{},
                                                 trabalho.caminho(), ambiente);
  ASSERT_TRUE(coletor->esperarErro("Ouvindo porta serial")) << coletor->saidaErro();

  // The disk limits' defaults: no DB_HOST (the server runs here: its
  // @@datadir is measured), 15 % and 5 %, no DISCO_DADOS_PATH.
  const ContextoUploader ctx({.diretorioAmostras = amostras.string() + "/"}, banco.banco());

  // 1. Below the cleaning line: the oldest delivered passages go, and the
  //    space comes back to the file system.
  const fs::path dados = cartao / "db" / "data";
  const fs::path enchimento = cartao / "enchimento";
  encher(enchimento, 3.0);
  ASSERT_LT(pctLivre(dados), 5.0);
  long long total = banco.contar("SELECT id FROM leituras_trafego");
  {
    CapturaErro log;
    vigiarDisco(ctx);
    EXPECT_NE(log.texto().find("passagens antigas removidas por falta de espaço"), std::string::npos) << log.texto();
  }
  EXPECT_LT(banco.contar("SELECT id FROM leituras_trafego"), total);
  EXPECT_EQ(banco.contar("SELECT id FROM leituras_trafego WHERE consolidado = 0"), 100);
  EXPECT_EQ(banco.contar("SELECT id FROM eventos_sistema WHERE codigo_evento IN (110, 111)"), 2);
  long long depoisDaPoda = banco.contar("SELECT id FROM leituras_trafego");

  //    The freed space reaches the file system only once the server has
  //    purged the rows and written their pages out, which takes as long as
  //    the machine makes it take: the next run waits for it (or finds it back)
  //    and prunes nothing more, and the card is not called full.
  {
    CapturaErro log;
    vigiarDisco(ctx);
    EXPECT_EQ(log.contar("removidas por falta de espaço"), 0u) << log.texto();
    EXPECT_EQ(log.contar("[DISCO] Cartão cheio"), 0u) << log.texto();
  }
  EXPECT_EQ(banco.contar("SELECT id FROM leituras_trafego"), depoisDaPoda);
  EXPECT_EQ(banco.contar("SELECT id FROM eventos_sistema WHERE codigo_evento = 111"), 1);
  EXPECT_EQ(banco.valor("SELECT cheio FROM estado_disco WHERE id = 1"), "0");

  //    ... and the counting goes on.
  for (std::uint16_t msg = 1; msg <= 50; ++msg) linha.escrever(passagem(msg, 2, 120, 2, 200));
  EXPECT_TRUE(esperarAte([&] { return banco.contar("SELECT id FROM leituras_trafego WHERE numero_faixa = 2 "
                                                   "AND tempo_velocidade_ms = 120") == 50; }))
      << coletor->saidaErro();

  // 2. Nothing left to prune (an undelivered sample older than every
  //    passage) and the card filled to the last block.
  banco.sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) VALUES "
            "('2024-12-31/2345-0000.json', '2024-12-31 23:45:00', 0)");
  encher(enchimento, 0);
  // Whether these fail at once depends on the room the pruning left inside
  // the table (InnoDB takes rows there without growing its file, and meets
  // the full file system only when it writes the pages out); either way none
  // may be lost.
  for (std::uint16_t msg = 1001; msg <= 1500; ++msg) linha.escrever(passagem(msg, 3, 130, 2, 210));
  //    A stop while full, as the last frames are being scanned (its writes
  //    may hang on the server), and a start with the same spool. Only what the
  //    collector read can be asked of it: the line's input queue is empty once
  //    every byte sent was taken off it.
  EXPECT_TRUE(esperarAte([&] { return linha.naoLidos() == 0; })) << linha.naoLidos() << " bytes por ler";
  kill(coletor->pid(), SIGTERM);
  auto fim = coletor->esperarFim(30s);
  ASSERT_TRUE(fim) << coletor->saidaErro();
  EXPECT_EQ(*fim, 0) << coletor->saidaErro();
  const std::string logAnterior = coletor->saidaErro();
  EXPECT_NE(logAnterior.find("Coletor encerrado."), std::string::npos) << logAnterior;
  coletor = std::make_unique<ProcessoTeste>(caminhoPrograma("collector-basic"), std::vector<std::string>{},
                                            trabalho.caminho(), ambiente);
  ASSERT_TRUE(coletor->esperarErro("Ouvindo porta serial", 60s)) << logAnterior << coletor->saidaErro();
  {
    CapturaErro log;
    vigiarDisco(ctx);
    EXPECT_NE(log.texto().find("[DISCO] Cartão cheio"), std::string::npos) << log.texto();
  }
  auto r = site.get("/api/estacao/disco");
  ASSERT_TRUE(r);
  auto j = nlohmann::json::parse(r->body);
  EXPECT_EQ(j["cheio"], true) << r->body;
  EXPECT_LT(j["livre_dados_pct"].get<double>(), 5.0) << r->body;

  // 3. Room again: every queued passage is stored, once.
  fs::remove(enchimento);
  //    (Told from the old passages by their message numbers, whatever the
  //    pruning left of those.)
  const std::string daFila = "FROM leituras_trafego WHERE numero_faixa = 3 AND id_mensagem BETWEEN 1001 AND 1500";
  EXPECT_TRUE(esperarAte([&] { return banco.contar("SELECT id " + daFila) == 500; }, 120s))
      << banco.contar("SELECT id " + daFila) << "\n" << logAnterior << coletor->saidaErro();
  EXPECT_EQ(banco.contar("SELECT id " + daFila + " AND tempo_velocidade_ms = 130"), 500);
  EXPECT_EQ(banco.contar("SELECT DISTINCT id_mensagem " + daFila), 500);
}
