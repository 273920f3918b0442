// The writing task: order, the database becoming unavailable and coming back,
// receipt times of late rows, the error line, the bounded queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "collector/gravador.h"
#include "collector/registros.h"
#include "collector/spool.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

LeituraTrafego passagem(std::uint16_t msg) { return LeituraTrafego{msg, 2, 150, 2, 270}; }

// Rows of passages as "msg@data_hora_registro", in id order.
std::vector<std::string> passagens(BancoTeste& bt) {
  std::vector<std::string> r;
  auto ok = bt.banco().consultar("SELECT id_mensagem, data_hora_registro FROM leituras_trafego ORDER BY id", {},
                                 [&](const Linha& l) { r.push_back(*l.texto(0) + "@" + *l.texto(1)); });
  EXPECT_TRUE(ok);
  return r;
}

bool esvaziar(GravadorRegistros& g) {
  return esperarAte([&] { return g.pendentes() == 0; }, 30s);
}

TEST(GravadorRegistros, EmOrdemComOInstanteDeRecepcao) {
  BancoTeste bt;
  Instante antigo = instanteLocal(2021, 5, 6, 7, 8, 9);
  GravadorRegistros g(bt.config());
  // Each finds the writer idle: written at once.
  g.gravarPassagem(LeituraTrafego{65535, 0, 1, 255, 65535}, antigo);
  ASSERT_TRUE(esvaziar(g));
  g.gravarEvento(EventoPlaca{256, 0}, antigo);
  ASSERT_TRUE(esvaziar(g));
  g.gravarPassagem(passagem(2), antigo);
  ASSERT_TRUE(esvaziar(g));
  g.gravarEvento(EventoPlaca{7, 255}, antigo);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(CONCAT_WS(',', id_mensagem, numero_faixa, tempo_velocidade_ms, "
                     "quantidade_eixos, tempo_ocupacao_ms, consolidado) ORDER BY id SEPARATOR ';') FROM leituras_trafego"),
            "65535,0,1,255,65535,0;2,2,150,2,270,0");
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(CONCAT_WS(',', id_mensagem, codigo_evento, enviado_servidor) ORDER BY id "
                     "SEPARATOR ';') FROM eventos_sistema"),
            "256,0,0;7,255,0");
  // Written at once, and still with the receipt time, never the database's clock.
  EXPECT_EQ(bt.contar("SELECT id FROM leituras_trafego WHERE data_hora_registro = '2021-05-06 07:08:09'"), 2);
  EXPECT_EQ(bt.contar("SELECT id FROM eventos_sistema WHERE data_hora_registro = '2021-05-06 07:08:09'"), 2);
}

// While the table cannot be written, records wait in order; once it can, they
// are written before newer ones with their receipt times, and one error line
// was logged for the one passage that was tried.
TEST(GravadorRegistros, BancoIndisponivelNaoPerdeNada) {
  BancoTeste bt;
  CapturaErro erro;
  GravadorRegistros g(bt.config(), {kCapacidadeFilaGravacao, 50ms});
  bt.sql("RENAME TABLE leituras_trafego TO leituras_fora");

  Instante t1 = instanteLocal(2024, 2, 29, 23, 59, 58);
  g.gravarPassagem(passagem(1), t1);
  ASSERT_TRUE(esperarAte([&] { return erro.contar("Erro DB (Passagem): ") == 1; }));
  g.gravarPassagem(passagem(2), t1 + 1s);
  g.gravarEvento(EventoPlaca{3, 4}, t1 + 2s);
  g.gravarPassagem(passagem(4), t1 + 3s);
  // Several silent retries of the head go by.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(g.pendentes(), 4u);
  EXPECT_EQ(bt.contar("SELECT id FROM eventos_sistema"), 0) << "the event waits behind the passages before it";

  bt.sql("RENAME TABLE leituras_fora TO leituras_trafego");
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(passagens(bt), (std::vector<std::string>{"1@2024-02-29 23:59:58", "2@2024-02-29 23:59:59",
                                                      "4@2024-03-01 00:00:01"}));
  EXPECT_EQ(bt.valor("SELECT CONCAT_WS(',', id_mensagem, codigo_evento, data_hora_registro) FROM eventos_sistema"),
            "3,4,2024-03-01 00:00:00");
  std::string saida = erro.texto();
  EXPECT_EQ(erro.contar("Erro DB (Passagem): "), 1u) << saida;
  EXPECT_NE(saida.find("Erro DB (Passagem): Error 1146 (42S02): "), std::string::npos) << saida;

  // Back to normal: a fresh record carries its receipt time as well.
  g.gravarPassagem(passagem(5), t1);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(bt.contar("SELECT id FROM leituras_trafego WHERE id_mensagem = 5 AND data_hora_registro = "
                      "'2024-02-29 23:59:58'"),
            1);
  EXPECT_EQ(bt.contar("SELECT id FROM leituras_trafego"), 4);
}

TEST(GravadorRegistros, FilaCheiaDescartaOsMaisAntigos) {
  BancoTeste bt;
  CapturaErro erro;
  GravadorRegistros g(bt.config(), {3, 2s});
  bt.sql("RENAME TABLE leituras_trafego TO leituras_fora");
  Instante t = instanteLocal(2025, 1, 1, 12, 0, 0);
  g.gravarPassagem(passagem(1), t);
  ASSERT_TRUE(esperarAte([&] { return erro.contar("Erro DB (Passagem): ") == 1; }));
  // The writer now waits for its retry; the queue fills and overflows.
  for (std::uint16_t m = 2; m <= 6; ++m) g.gravarPassagem(passagem(m), t + std::chrono::seconds(m));
  EXPECT_EQ(g.pendentes(), 3u);

  std::regex aviso(R"(\[AVISO\] Fila de gravação cheia: (\d+) registro\(s\) mais antigo\(s\) descartado\(s\))");
  auto descartados = [&] {
    std::string s = erro.texto();
    int total = 0;
    for (std::sregex_iterator i(s.begin(), s.end(), aviso), fim; i != fim; ++i) total += std::stoi((*i)[1]);
    return total;
  };
  ASSERT_TRUE(esperarAte([&] { return descartados() == 3; })) << erro.texto();

  bt.sql("RENAME TABLE leituras_fora TO leituras_trafego");
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(passagens(bt), (std::vector<std::string>{"4@2025-01-01 12:00:04", "5@2025-01-01 12:00:05",
                                                      "6@2025-01-01 12:00:06"}));
  EXPECT_EQ(descartados(), 3);
}

// A row the server refuses for its own values cannot block those behind it.
TEST(GravadorRegistros, LinhaRecusadaNaoTrancaAFila) {
  BancoTeste bt;
  CapturaErro erro;
  bt.sql("ALTER TABLE leituras_trafego MODIFY id_mensagem SMALLINT NOT NULL");
  GravadorRegistros g(bt.config(), {kCapacidadeFilaGravacao, 10s});
  Instante t = relogioSistema().agora();
  g.gravarPassagem(passagem(40000), t);
  g.gravarPassagem(passagem(7), t);
  g.gravarEvento(EventoPlaca{40000, 1}, t);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(id_mensagem) FROM leituras_trafego"), "7");
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(id_mensagem) FROM eventos_sistema"), "40000");
  EXPECT_EQ(erro.contar("Erro DB (Passagem): Error 1264 (22003): "), 1u) << erro.texto();
}
// Rows of passages as "msg", in id order.
std::string mensagens(BancoTeste& bt) {
  return bt.valor("SELECT IFNULL(GROUP_CONCAT(id_mensagem ORDER BY id), '') FROM leituras_trafego");
}

// A batch holding a row the server refuses for its own values: the rows
// before and after it land, in order, and the refusal is logged once.
TEST(GravadorRegistros, LoteComLinhaRecusadaNoMeio) {
  BancoTeste bt;
  CapturaErro erro;
  bt.sql("ALTER TABLE leituras_trafego ADD CONSTRAINT sem_treze CHECK (id_mensagem <> 13)");
  GravadorRegistros g(bt.config(), {kCapacidadeFilaGravacao, 50ms});
  // Held back by an outage, so they leave the queue as one batch.
  bt.sql("RENAME TABLE leituras_trafego TO leituras_fora");
  Instante t = relogioSistema().agora();
  g.gravarPassagem(passagem(10), t);
  ASSERT_TRUE(esperarAte([&] { return erro.contar("Erro DB (Passagem): ") == 1; }));
  for (std::uint16_t m = 11; m <= 16; ++m) g.gravarPassagem(passagem(m), t);
  g.gravarEvento(EventoPlaca{17, 1}, t);
  g.gravarPassagem(passagem(18), t);
  bt.sql("RENAME TABLE leituras_fora TO leituras_trafego");
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(mensagens(bt), "10,11,12,14,15,16,18");
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(id_mensagem) FROM eventos_sistema"), "17");
  EXPECT_EQ(erro.contar("Erro DB (Passagem): Error 4025 (23000): "), 1u) << erro.texto();
  EXPECT_EQ(erro.contar("Erro DB (Passagem): "), 2u) << erro.texto();
}

// Storage as slow as an SD card (a trigger that sleeps per row): the rows that
// waited behind a slow one carry their receipt time, not the time they were
// finally written.
TEST(GravadorRegistros, DiscoLentoGuardaOInstanteDeRecepcao) {
  BancoTeste bt;
  bt.sql("CREATE TRIGGER lento BEFORE INSERT ON leituras_trafego FOR EACH ROW "
         "SET @dormiu = IF(NEW.id_mensagem = 1, SLEEP(1.5), 0)");
  GravadorRegistros g(bt.config());
  Instante agora = relogioSistema().agora();
  Instante antes = agora - std::chrono::minutes(3);
  g.gravarPassagem(passagem(1), agora);
  ASSERT_TRUE(esperarAte([&] { return g.pendentes() == 1 && bt.contar("SELECT id FROM leituras_trafego") == 0; }));
  for (std::uint16_t m = 2; m <= 4; ++m) g.gravarPassagem(passagem(m), antes + std::chrono::seconds(m));
  ASSERT_TRUE(esvaziar(g));
  auto r = passagens(bt);
  ASSERT_EQ(r.size(), 4u);
  // The first found the writer idle and its insert waited on the disk: it
  // still carries its own receipt second, not the one the disk let it in.
  EXPECT_EQ(r[0], "1@" + textoDataHora(agora));
  for (std::uint16_t m = 2; m <= 4; ++m) {
    EXPECT_EQ(r[m - 1], std::to_string(m) + "@" + textoDataHora(antes + std::chrono::seconds(m)));
  }
}

// The progress row: refreshed while nothing arrives, never past a record not
// yet committed (nor past a read still handing its frames over), and past
// everything once the queue has drained.
TEST(GravadorRegistros, MarcaDeProgresso) {
  BancoTeste bt;
  bt.sql("CREATE TRIGGER lento BEFORE INSERT ON leituras_trafego FOR EACH ROW SET @dormiu = SLEEP(0.15)");
  GravadorRegistros::Opcoes op;
  op.lote = 2;
  op.intervaloMarca = 0ms;
  op.intervaloMarcaQuieta = 300ms;
  GravadorRegistros g(bt.config(), op);
  auto atualizado = [&] { return bt.valor("SELECT IFNULL(MAX(atualizado_em), '') FROM progresso_coletor"); };
  ASSERT_TRUE(esperarAte([&] { return !atualizado().empty(); }));
  std::string primeiro = atualizado();
  ASSERT_TRUE(esperarAte([&] { return atualizado() > primeiro; })) << "refreshed while quiet";

  // A read in progress holds the mark at its receipt time.
  Instante aberta = g.abrirRecepcao();
  std::string textoAberta = textoDataHoraMilissegundos(aberta);
  std::string antesDaEspera = atualizado();
  ASSERT_TRUE(esperarAte([&] { return atualizado() > antesDaEspera; }));
  EXPECT_LE(bt.valor("SELECT recebido_ate FROM progresso_coletor"), textoAberta);
  g.fecharRecepcao();

  // Ten reads 20 ms apart, as the read loop hands them over, drained two by two.
  std::vector<std::string> recebidos;
  for (int i = 0; i < 10; ++i) {
    Instante t = g.abrirRecepcao();
    g.gravarPassagem(passagem(static_cast<std::uint16_t>(i + 1)), t);
    g.fecharRecepcao();
    recebidos.push_back(textoDataHoraMilissegundos(t));
    std::this_thread::sleep_for(20ms);
  }
  std::set<std::string> vistas;
  bool fim = esperarAte([&] {
    // One statement: the mark and the rows it covers are read in one snapshot.
    auto l = bt.banco().consultarLinha(
        "SELECT recebido_ate, (SELECT COUNT(*) FROM leituras_trafego) FROM progresso_coletor WHERE id = 1");
    if (!l || !*l) return false;
    std::string marca = *(*l)->texto(0);
    long long n = *(*l)->inteiro64(1);
    if (n < 10) {
      EXPECT_LE(marca, recebidos[static_cast<size_t>(n)]) << "the mark passed a record not yet stored";
      vistas.insert(marca);
    }
    return n == 10 && g.pendentes() == 0 && marca > recebidos.back();
  }, 30s);
  EXPECT_TRUE(fim);
  size_t noIntervalo = 0;
  for (const auto& v : vistas) noIntervalo += (v >= recebidos.front() && v <= recebidos.back()) ? 1 : 0;
  EXPECT_GE(noIntervalo, 2u) << "the mark advances as the queue drains";
}

// During an outage the queue reaches the spool within a second. A writer that
// ends without writing them (a crash) leaves them there; the next one writes
// them first, once each, with their receipt times, and empties the spool.
TEST(GravadorRegistros, SpoolDuranteQuedaERetomada) {
  BancoTeste bt;
  DiretorioTemporario dir;
  fs::path spool = dir.caminho() / "sub" / "coletor.spool";
  GravadorRegistros::Opcoes op;
  op.intervaloNovaTentativa = 50ms;
  op.spool = spool;
  Instante t = instanteLocal(2025, 6, 1, 8, 0, 0);
  {
    GravadorRegistros g(bt.config(), op);
    bt.sql("RENAME TABLE leituras_trafego TO leituras_fora");
    for (std::uint16_t m = 1; m <= 5; ++m) g.gravarPassagem(passagem(m), t + std::chrono::seconds(m));
    g.gravarEvento(EventoPlaca{6, 2}, t + 6s);
    ASSERT_TRUE(esperarAte([&] {
      auto c = ArquivoSpool(spool).ler();
      return c && c->registros.size() == 6;
    }));
  }
  bt.sql("RENAME TABLE leituras_fora TO leituras_trafego");
  GravadorRegistros g(bt.config(), op);
  g.gravarPassagem(passagem(7), t + 7s);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(passagens(bt), (std::vector<std::string>{"1@2025-06-01 08:00:01", "2@2025-06-01 08:00:02",
                                                      "3@2025-06-01 08:00:03", "4@2025-06-01 08:00:04",
                                                      "5@2025-06-01 08:00:05", "7@2025-06-01 08:00:07"}));
  EXPECT_EQ(bt.valor("SELECT CONCAT_WS(',', id_mensagem, codigo_evento, data_hora_registro) FROM eventos_sistema"),
            "6,2,2025-06-01 08:00:06");
  ASSERT_TRUE(esperarAte([&] { return lerArquivo(spool) == std::string(kCabecalhoSpool) + "\n"; }))
      << lerArquivo(spool);
}

// A stop that comes while a read is being scanned (its bytes are off the line
// already), with the database away: the records of that read, before and after
// the stop, are spooled, and stored once at the next start.
TEST(GravadorRegistros, ParadaNoMeioDeUmaLeituraGuardaALeituraInteira) {
  BancoTeste bt;
  DiretorioTemporario dir;
  fs::path spool = dir.caminho() / "coletor.spool";
  GravadorRegistros::Opcoes op;
  op.intervaloNovaTentativa = 50ms;
  op.spool = spool;
  Instante t = instanteLocal(2025, 6, 1, 8, 0, 0);
  {
    GravadorRegistros g(bt.config(), op);
    bt.sql("RENAME TABLE leituras_trafego TO leituras_fora");
    g.gravarPassagem(passagem(1), t + 1s);
    Instante recepcao = g.abrirRecepcao();
    g.gravarPassagem(passagem(2), recepcao);
    g.fechar();
    Resultado<std::size_t> guardados = 0;
    std::thread parada([&] { guardados = g.salvaguardar(100ms); });
    g.gravarPassagem(passagem(3), recepcao);
    g.fecharRecepcao();
    parada.join();
    ASSERT_TRUE(guardados) << guardados.error().texto;
    auto c = ArquivoSpool(spool).ler();
    ASSERT_TRUE(c);
    std::string noSpool;
    for (const auto& r : c->registros) noSpool += std::to_string(r.leitura.mensagem) + ",";
    EXPECT_EQ(noSpool, "1,2,3,");
    // Nothing is taken after the stop's spool.
    g.gravarPassagem(passagem(4), t + 4s);
    EXPECT_EQ(g.pendentes(), 3u);
  }
  bt.sql("RENAME TABLE leituras_fora TO leituras_trafego");
  GravadorRegistros g(bt.config(), op);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(mensagens(bt), "1,2,3");
}

// A spool some of whose records were committed before the process died (the
// database's sequence says how far): only the others are written.
TEST(GravadorRegistros, SpoolJaGravadoEmParteNaoRepete) {
  BancoTeste bt;
  DiretorioTemporario dir;
  fs::path spool = dir.caminho() / "coletor.spool";
  Instante t = instanteLocal(2025, 6, 1, 8, 0, 0);
  std::string texto = std::string(kCabecalhoSpool) + "\n";
  for (std::uint16_t m = 1; m <= 6; ++m) {
    RegistroColetado r;
    r.leitura = passagem(m);
    r.recebidoEm = t + std::chrono::seconds(m);
    r.sequencia = 1000 + m;
    texto += linhaSpool(r);
  }
  escreverArquivo(spool, texto + "P 1007 17");  // and a line torn by the crash
  bt.sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
         "tempo_ocupacao_ms) VALUES (1, 2, 150, 2, 270), (2, 2, 150, 2, 270), (3, 2, 150, 2, 270)");
  bt.sql("INSERT INTO progresso_coletor (id, recebido_ate, atualizado_em, sequencia_gravada) "
         "VALUES (1, NOW(3), NOW(3), 1003)");
  GravadorRegistros::Opcoes op;
  op.spool = spool;
  GravadorRegistros g(bt.config(), op);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(mensagens(bt), "1,2,3,4,5,6");
  EXPECT_EQ(bt.valor("SELECT GROUP_CONCAT(data_hora_registro ORDER BY id) FROM leituras_trafego WHERE id_mensagem > 3"),
            "2025-06-01 08:00:04,2025-06-01 08:00:05,2025-06-01 08:00:06");
  EXPECT_EQ(bt.valor("SELECT sequencia_gravada FROM progresso_coletor"), "1006");
}

// A batch of an earlier run that hung in its COMMIT (a full card) and
// commits only after the next run read the progress row and queued the
// spool: the new run's batch waits for the progress row and leaves out what
// the late commit stored, so nothing is stored twice.
TEST(GravadorRegistros, CommitAtrasadoDeOutraExecucaoNaoRepete) {
  BancoTeste bt;
  DiretorioTemporario dir;
  fs::path spool = dir.caminho() / "coletor.spool";
  Instante t = instanteLocal(2025, 6, 1, 8, 0, 0);
  std::vector<RegistroColetado> registros;
  for (std::uint16_t m = 1; m <= 8; ++m) {
    RegistroColetado r;
    r.leitura = passagem(m);
    r.recebidoEm = t + std::chrono::seconds(m);
    r.sequencia = 1000 + m;
    registros.push_back(r);
  }
  ASSERT_TRUE(ArquivoSpool(spool).acrescentar(registros));
  bt.sql("INSERT INTO progresso_coletor (id, recebido_ate, atualizado_em, sequencia_gravada) "
         "VALUES (1, NOW(3), NOW(3), 1000)");

  // The earlier run's batch (records 1 to 5), open until the test lets it commit.
  auto outra = Banco::preparar(bt.config(), LimitesPool{1, 1, std::chrono::seconds(0)});
  ASSERT_TRUE(outra);
  std::promise<void> aberta, confirmar;
  std::thread anterior([&] {
    auto r = (*outra)->transacao([&](ExecutorSql& tx) -> Resultado<> {
      if (auto l = tx.consultarLinha("SELECT sequencia_gravada FROM progresso_coletor WHERE id = 1 FOR UPDATE"); !l) {
        return std::unexpected(l.error());
      }
      std::vector<LinhaLote> linhas;
      for (int i = 0; i < 5; ++i) linhas.push_back(LinhaLote{true, registros[i].leitura, {}, registros[i].recebidoEm});
      if (auto r = inserirLote(tx, linhas); !r) return r;
      if (auto r = tx.executar("UPDATE progresso_coletor SET sequencia_gravada = 1005 WHERE id = 1"); !r) {
        return std::unexpected(r.error());
      }
      aberta.set_value();
      confirmar.get_future().wait();
      return {};
    });
    EXPECT_TRUE(r) << r.error().texto;
  });
  aberta.get_future().wait();

  GravadorRegistros::Opcoes op;
  op.spool = spool;
  GravadorRegistros g(bt.config(), op);
  // The new run reads 1000 and queues all eight; its batch waits for the row.
  bool esperando = esperarAte([&] {
    return bt.contar("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = DATABASE() "
                     "AND INFO LIKE 'SELECT sequencia_gravada FROM progresso_coletor WHERE id = 1 FOR UPDATE'") > 0;
  }, 30s);
  confirmar.set_value();
  anterior.join();
  ASSERT_TRUE(esperando);
  ASSERT_TRUE(esvaziar(g));
  EXPECT_EQ(mensagens(bt), "1,2,3,4,5,6,7,8");
  EXPECT_EQ(bt.valor("SELECT sequencia_gravada FROM progresso_coletor"), "1008");
}

// The spool's text: records in order, a torn or unreadable line left out,
// another version refused.
TEST(TextoSpool, Casos) {
  RegistroColetado p;
  p.leitura = LeituraTrafego{65535, 8, 300, 4, 1};
  p.recebidoEm = Instante(std::chrono::milliseconds(1767225600123));
  p.sequencia = 42;
  RegistroColetado e;
  e.passagem = false;
  e.evento = EventoPlaca{7, 255};
  e.recebidoEm = Instante(std::chrono::milliseconds(1767225600999));
  e.sequencia = 43;
  const std::string cab = std::string(kCabecalhoSpool) + "\n";
  EXPECT_EQ(linhaSpool(p), "P 42 1767225600123 65535 8 300 4 1\n");
  EXPECT_EQ(linhaSpool(e), "E 43 1767225600999 7 255\n");
  struct Caso {
    const char* nome;
    std::string texto;
    size_t registros;
    size_t ignoradas;
    bool erro;
  };
  for (const Caso& c : {Caso{"vazio", "", 0, 0, false}, Caso{"cabeçalho rasgado", "coletor-sp", 0, 0, false},
                        Caso{"só cabeçalho", cab, 0, 0, false},
                        Caso{"dois", cab + linhaSpool(p) + linhaSpool(e), 2, 0, false},
                        Caso{"última rasgada", cab + linhaSpool(p) + "E 43 17672", 1, 1, false},
                        Caso{"faixa fora do byte", cab + "P 1 1 1 256 1 1 1\n" + linhaSpool(e), 1, 1, false},
                        Caso{"campo a mais", cab + "E 1 1 1 1 1\n", 0, 1, false},
                        Caso{"código da estação", cab + "E 1 1 0 295\n", 1, 0, false},
                        Caso{"código fora de 16 bits", cab + "E 1 1 0 65536\n", 0, 1, false},
                        Caso{"outra versão", "coletor-spool 2\n" + linhaSpool(p), 0, 0, true}}) {
    SCOPED_TRACE(c.nome);
    auto r = lerTextoSpool(c.texto);
    ASSERT_EQ(!r, c.erro);
    if (!r) continue;
    EXPECT_EQ(r->registros.size(), c.registros);
    EXPECT_EQ(r->ignoradas, c.ignoradas);
  }
  auto r = lerTextoSpool(cab + linhaSpool(p) + linhaSpool(e));
  ASSERT_TRUE(r);
  EXPECT_EQ(linhaSpool(r->registros[0]), linhaSpool(p));
  EXPECT_EQ(linhaSpool(r->registros[1]), linhaSpool(e));
}
// A station whose schema was not loaded again after the upgrade (no progress
// table, or one without the sequence): rows are still written, with a warning.
TEST(GravadorRegistros, SemLinhaDeProgressoAindaGrava) {
  for (const char* preparo : {"DROP TABLE progresso_coletor",
                              "ALTER TABLE progresso_coletor DROP COLUMN sequencia_gravada"}) {
    SCOPED_TRACE(preparo);
    BancoTeste bt;
    CapturaErro erro;
    bt.sql(preparo);
    GravadorRegistros g(bt.config());
    g.gravarPassagem(passagem(1), relogioSistema().agora());
    g.gravarPassagem(passagem(2), relogioSistema().agora());
    ASSERT_TRUE(esvaziar(g));
    EXPECT_EQ(mensagens(bt), "1,2");
    EXPECT_EQ(erro.contar("[AVISO] Sem a linha de progresso do coletor ("), 1u) << erro.texto();
  }
}
}  // namespace
