// Both collector programs run for real: a pseudo-terminal as the serial line,
// a test database, a temporary GPIO root and recording fakes of "sudo" and
// "shutdown" first in PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "collector/spool.h"
#include "common/tempo.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/linha_serial.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/servidor_proprio.h"
#include "tests/apoio/texto.h"
#include "tests/collector_apoio.h"

using namespace estacao;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
Bytes estado() { return {'$', 9, 9, 9, 9, 9, 9, 9, 9, '@'}; }

// A station around one program: database, serial line, GPIO root with both
// pins exported, working directory and fake power commands (which refuse, exit 1).
class Estacao {
 public:
  explicit Estacao(std::unique_ptr<BancoTeste> banco = std::make_unique<BancoTeste>()) : banco_(std::move(banco)) {
    fs::create_directories(gpio() / "gpio193");
    fs::create_directories(gpio() / "gpio194");
    fs::create_directories(dir_.caminho() / "bin");
    fs::create_directories(dir_.caminho() / "trabalho");
    for (const char* nome : {"sudo", "shutdown"}) {
      fs::path script = dir_.caminho() / "bin" / nome;
      escreverArquivo(script, std::string("#!/bin/sh\necho \"$*\" >> '") + registroComando(nome).string() +
                                  "'\nexit 1\n");
      fs::permissions(script, fs::perms::owner_all);
    }
  }

  BancoTeste& banco() { return *banco_; }
  LinhaSerial& linha() { return linha_; }
  fs::path gpio() const { return dir_.caminho() / "gpio"; }
  std::string led(const char* pino) const { return lerArquivo(gpio() / (std::string("gpio") + pino) / "value"); }
  void definirLed(const char* pino, const std::string& v) {
    escreverArquivo(gpio() / (std::string("gpio") + pino) / "value", v);
  }
  fs::path registroComando(const std::string& nome) const { return dir_.caminho() / (nome + ".log"); }
  fs::path trabalho() const { return dir_.caminho() / "trabalho"; }
  fs::path spool() const { return trabalho() / "spool" / "coletor.spool"; }

  std::map<std::string, std::string> ambiente() const {
    auto env = banco_->ambiente();
    env["SERIAL_DEVICE"] = linha_.caminho();
    env["GPIO_ROOT"] = gpio().string();
    env["PATH"] = (dir_.caminho() / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    env["DEBUG_SERIAL"] = "\x01";
    return env;
  }

  std::unique_ptr<ProcessoTeste> iniciar(const std::string& programa,
                                         const std::map<std::string, std::string>& extra = {}) {
    auto env = ambiente();
    for (const auto& [k, v] : extra) env[k] = v;
    return std::make_unique<ProcessoTeste>(caminhoPrograma(programa), std::vector<std::string>{},
                                           dir_.caminho() / "trabalho", env);
  }

  // Rows of passages as "msg,lane,tvel,axles,tocup", events as "msg,code", in id order.
  std::vector<std::string> passagens() {
    return linhas("SELECT CONCAT_WS(',', id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                  "tempo_ocupacao_ms) FROM leituras_trafego ORDER BY id");
  }
  std::vector<std::string> eventos() {
    return linhas("SELECT CONCAT_WS(',', id_mensagem, codigo_evento) FROM eventos_sistema ORDER BY id");
  }
  bool esperarPassagem(int msg, std::chrono::milliseconds limite = 20s) {
    return esperarAte(
        [&] { return banco_->contar("SELECT id FROM leituras_trafego WHERE id_mensagem = " + std::to_string(msg)) > 0; },
        limite);
  }

  std::vector<std::string> linhas(const std::string& sql) {
    std::vector<std::string> r;
    EXPECT_TRUE(banco_->banco().consultar(sql, {}, [&](const Linha& l) { r.push_back(*l.texto(0)); }));
    return r;
  }

 private:
  std::unique_ptr<BancoTeste> banco_;
  DiretorioTemporario dir_;
  LinhaSerial linha_;
};

const char* linhaPartida(const std::string& programa) {
  return programa == "collector" ? "Ouvindo porta serial (MySQL + GPIO Feedback)...\n"
                                 : "Ouvindo porta serial (MySQL Mode)...\n";
}

class ProgramaColetor : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Ambos, ProgramaColetor, ::testing::Values("collector", "collector-basic"),
                         [](const auto& info) { return info.param == "collector" ? "collector" : "collector_basic"; });

// The scanner's cases as the base board would send them, split over reads in
// various ways; rows land in arrival order with the frame's values.
TEST_P(ProgramaColetor, QuadrosGravadosEmOrdem) {
  const std::string programa = GetParam();
  Estacao e;
  auto p = e.iniciar(programa, {{"DEBUG_SERIAL", "true"}});
  ASSERT_TRUE(p->esperarErro(linhaPartida(programa))) << p->saidaErro();

  Bytes p1 = passagem(1, 1, 100, 2, 200), p2 = passagem(2, 2, 110, 3, 210), p3 = passagem(3, 3, 120, 4, 220);
  std::vector<Bytes> envios = {
      Bytes(p1.begin(), p1.begin() + 3),                   // 3 bytes ...
      Bytes(p1.begin() + 3, p1.end()),                     // ... and the other 7
      Bytes(p2.begin(), p2.begin() + 9),                   // 9 bytes wait for the tenth
      juntar({Bytes(p2.begin() + 9, p2.end()), p3}),
      juntar({passagem(4, 4, 130, 2, 230), estado(), passagem(5, 5, 140, 2, 240)}),
      juntar({{0x00, 0xEE}, passagem(6, 6, 150, 2, 250)}),  // garbage first
      juntar({{'?'}, passagem(7, 7, 160, 2, 260)}),        // a '?' without its '@'
      juntar({passagem(20, 9, 100, 2, 100), passagem(21, 1, 0, 2, 100), passagem(22, 1, 100, 2, 0)}),  // rejected
      juntar({passagem(23, 0, 1, 0, 1), passagem(0xFFFF, 8, 65535, 255, 65535), passagem(0x0100, 1, 1, 1, 1)}),
      juntar({evento(30, 0), evento(31, 5)}),
      passagem(99, 1, 1, 1, 1),
  };
  for (const Bytes& b : envios) {
    e.linha().escrever(b);
    std::this_thread::sleep_for(30ms);  // let some of them arrive as reads of their own
  }
  ASSERT_TRUE(e.esperarPassagem(99)) << p->saidaErro();

  EXPECT_EQ(e.passagens(), (std::vector<std::string>{"1,1,100,2,200", "2,2,110,3,210", "3,3,120,4,220",
                                                     "4,4,130,2,230", "5,5,140,2,240", "6,6,150,2,250",
                                                     "7,7,160,2,260", "23,0,1,0,1", "65535,8,65535,255,65535",
                                                     "256,1,1,1,1", "99,1,1,1,1"}));
  if (programa == "collector") {
    EXPECT_EQ(e.eventos(), (std::vector<std::string>{"31,5"}));
  } else {
    EXPECT_EQ(e.eventos(), (std::vector<std::string>{"30,0", "31,5"}));
  }
  EXPECT_EQ(e.banco().contar("SELECT id FROM leituras_trafego WHERE consolidado <> 0"), 0);

  std::string saida = p->saidaErro();
  if (programa == "collector") {
    EXPECT_EQ(contar(saida, "[DEBUG SERIAL] Passagem Recebida -> "), 14u) << saida;
    EXPECT_EQ(contar(saida, "[DEBUG DESCARTADO] Pacote ignorado pelas regras do IF.\n"), 3u) << saida;
    std::vector<std::string> m = mensagens(saida);
    auto i = std::find(m.begin(), m.end(),
                       "[DEBUG SERIAL] Passagem Recebida -> Faixa: 9 | tVel_ms: 100 | tOcup_ms: 100 | Hex Raw: "
                       "3F0014090064020064" "40");
    ASSERT_NE(i, m.end()) << saida;
    ASSERT_NE(i + 1, m.end());
    EXPECT_EQ(*(i + 1), "[DEBUG DESCARTADO] Pacote ignorado pelas regras do IF.");
  } else {
    EXPECT_EQ(saida.find("DEBUG"), std::string::npos) << saida;
  }
  EXPECT_EQ(saida.find("Erro"), std::string::npos) << saida;
}

TEST_P(ProgramaColetor, FalhasNaPartida) {
  const std::string programa = GetParam();
  {
    SCOPED_TRACE("database unreachable");
    Estacao e;
    auto env = e.banco().ambiente();
    auto p = e.iniciar(programa, {{"DB_PORT", std::to_string(portaFechada())}});
    EXPECT_EQ(p->esperarFim(), 1);
    std::vector<std::string> m = mensagens(p->saidaErro());
    ASSERT_EQ(m.size(), 1u) << p->saidaErro();
    EXPECT_EQ(m[0].rfind("Erro crítico no banco: Can't connect to server on '" + e.banco().config().host + "'", 0), 0u)
        << m[0];
    if (programa == "collector") {
      EXPECT_EQ(e.led("194"), "0");
    }
    EXPECT_EQ(e.linha().recebido(), Bytes{});
  }
  {
    SCOPED_TRACE("serial device missing");
    Estacao e;
    std::string caminho = "/tmp/nao-existe-" + std::to_string(getpid()) + "/ttyS1";
    auto p = e.iniciar(programa, {{"SERIAL_DEVICE", caminho}});
    EXPECT_EQ(p->esperarFim(), 1);
    std::vector<std::string> m = mensagens(p->saidaErro());
    ASSERT_EQ(m.size(), 2u) << p->saidaErro();
    EXPECT_EQ(m[0], "Conectado ao MariaDB/MySQL com sucesso.");
    EXPECT_EQ(m[1], "Falha na porta serial " + caminho + ": open " + caminho + ": No such file or directory");
    if (programa == "collector") {
      EXPECT_EQ(e.led("194"), "0");
    }
  }
}

// Start-up: pins, the setup command (collector only), the start line, the
// stale shutdown request cleared. A pin directory already present is not
// exported again; an absent one is.
TEST_P(ProgramaColetor, Partida) {
  const std::string programa = GetParam();
  Estacao e;
  fs::remove_all(e.gpio() / "gpio193");
  e.definirLed("194", "0");
  e.banco().sql("UPDATE configuracoes_sistema SET solicita_desligamento = 1 WHERE id = 1");
  auto p = e.iniciar(programa);
  ASSERT_TRUE(p->esperarErro(linhaPartida(programa))) << p->saidaErro();
  EXPECT_EQ(e.banco().valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "0");

  std::vector<std::string> m = mensagens(p->saidaErro());
  if (programa == "collector") {
    EXPECT_EQ(m, (std::vector<std::string>{"Conectado ao MariaDB/MySQL com sucesso.",
                                           "[SERIAL] Enviando comando de Setup para placa base (8 Faixas)...",
                                           "Ouvindo porta serial (MySQL + GPIO Feedback)..."}));
    EXPECT_EQ(e.linha().recebido(), (Bytes{0x3F, 0x23, 0x00, 0xFF, 0x00, 0x08, 0x40}));
    EXPECT_EQ(lerArquivo(e.gpio() / "export"), "193");
    EXPECT_EQ(lerArquivo(e.gpio() / "gpio194" / "direction"), "out");
    EXPECT_EQ(e.led("194"), "1");
  } else {
    EXPECT_EQ(m, (std::vector<std::string>{"Conectado ao MariaDB/MySQL com sucesso.",
                                           "Ouvindo porta serial (MySQL Mode)..."}));
    EXPECT_EQ(e.linha().recebido(), Bytes{}) << "collector-basic sends no setup command";
    EXPECT_FALSE(fs::exists(e.gpio() / "export"));
    EXPECT_EQ(e.led("194"), "0") << "collector-basic drives no GPIO";
  }
}

// A shutdown request is taken at the next poll: the command (refused here)
// runs once with its exact arguments, the request is cleared, and the program
// keeps running and recording.
TEST_P(ProgramaColetor, PedidoDeDesligamento) {
  const std::string programa = GetParam();
  Estacao e;
  auto p = e.iniciar(programa);
  ASSERT_TRUE(p->esperarErro(linhaPartida(programa))) << p->saidaErro();
  e.definirLed("193", "0");
  e.definirLed("194", "0");
  e.banco().sql("UPDATE configuracoes_sistema SET solicita_desligamento = 1 WHERE id = 1");

  bool comSudo = programa == "collector";
  fs::path registro = e.registroComando(comSudo ? "sudo" : "shutdown");
  ASSERT_TRUE(esperarAte([&] { return lerArquivo(registro).find('\n') != std::string::npos; }, 30s)) << p->saidaErro();
  EXPECT_EQ(lerArquivo(registro), comSudo ? "shutdown -h now\n" : "-h now\n");
  EXPECT_FALSE(fs::exists(e.registroComando(comSudo ? "shutdown" : "sudo")));
  EXPECT_EQ(e.banco().valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "0");
  if (comSudo) {
    EXPECT_EQ(e.led("193"), "1");
    EXPECT_EQ(e.led("194"), "1");
  } else {
    EXPECT_EQ(e.led("193"), "0");
    EXPECT_EQ(e.led("194"), "0");
  }

  e.linha().escrever(passagem(42, 2, 100, 2, 100));
  ASSERT_TRUE(e.esperarPassagem(42));
  EXPECT_FALSE(p->esperarFim(100ms).has_value());
  EXPECT_EQ(lerArquivo(registro), comSudo ? "shutdown -h now\n" : "-h now\n") << "a refused command is not repeated";
  std::vector<std::string> m = mensagens(p->saidaErro());
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), "Pedido de SHUTDOWN recebido. Desligando...");
  EXPECT_EQ(m.size(), comSudo ? 4u : 3u) << "nothing else is logged while the line is quiet:\n" << p->saidaErro();
}

// Each frame pulses the data LED, even an event of code 0 that is not stored;
// a read that delivers bytes puts the serial-fault LED back to "1".
// The package's unit sets COMANDO_DESLIGAR to a logind request: that command
// runs instead of sudo, after the same LED writes.
TEST(Collector, PedidoDeDesligamentoPeloComandoConfigurado) {
  Estacao e;
  auto p = e.iniciar("collector", {{"COMANDO_DESLIGAR", "shutdown -h now"}});
  ASSERT_TRUE(p->esperarErro(linhaPartida("collector"))) << p->saidaErro();
  e.definirLed("193", "0");
  e.banco().sql("UPDATE configuracoes_sistema SET solicita_desligamento = 1 WHERE id = 1");
  fs::path registro = e.registroComando("shutdown");
  ASSERT_TRUE(esperarAte([&] { return lerArquivo(registro).find('\n') != std::string::npos; }, 30s)) << p->saidaErro();
  EXPECT_EQ(lerArquivo(registro), "-h now\n");
  EXPECT_FALSE(fs::exists(e.registroComando("sudo")));
  EXPECT_EQ(e.led("193"), "1");
  EXPECT_EQ(e.banco().valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), "0");
}

TEST(Collector, LedsAcompanhamOsQuadros) {
  Estacao e;
  auto p = e.iniciar("collector");
  ASSERT_TRUE(p->esperarErro(linhaPartida("collector"))) << p->saidaErro();
  EXPECT_EQ(e.led("193"), "1");
  EXPECT_EQ(e.led("194"), "1");

  e.definirLed("193", "x");
  e.definirLed("194", "0");
  e.linha().escrever(passagem(1, 1, 100, 2, 100));
  EXPECT_TRUE(esperarAte([&] { return e.led("194") == "1"; }));
  EXPECT_TRUE(esperarAte([&] { return e.led("193") == "1"; })) << "pulse: \"0\" and then \"1\"";

  e.definirLed("193", "x");
  e.linha().escrever(evento(2, 0));
  EXPECT_TRUE(esperarAte([&] { return e.led("193") == "1"; }));
  e.linha().escrever(passagem(3, 1, 100, 2, 100));
  ASSERT_TRUE(e.esperarPassagem(3));
  EXPECT_EQ(e.eventos(), std::vector<std::string>{});
}

// With no byte from the base board the watchdog lights the fault LED ("0")
// once more than 30 s have passed; the next data clears it.
TEST(Collector, VigiaAcusaSilencio) {
  Estacao e;
  auto inicio = std::chrono::steady_clock::now();
  auto p = e.iniciar("collector");
  ASSERT_TRUE(p->esperarErro(linhaPartida("collector"))) << p->saidaErro();
  EXPECT_EQ(e.led("194"), "1");
  ASSERT_TRUE(esperarAte([&] { return e.led("194") == "0"; }, 60s));
  EXPECT_GE(std::chrono::steady_clock::now() - inicio, 30s);
  e.linha().escrever(passagem(1, 1, 100, 2, 100));
  EXPECT_TRUE(esperarAte([&] { return e.led("194") == "1"; }));
  ASSERT_TRUE(e.esperarPassagem(1));
}

// Rows of passages as (message, registered at), in id order.
std::vector<std::pair<int, std::string>> passagensComHora(BancoTeste& bt) {
  std::vector<std::pair<int, std::string>> r;
  EXPECT_TRUE(bt.banco().consultar("SELECT id_mensagem, data_hora_registro FROM leituras_trafego ORDER BY id", {},
                                   [&](const Linha& l) { r.emplace_back(*l.inteiro(0), *l.texto(1)); }));
  return r;
}

// Every message 1..enviadoEm.size() stored once, in order, stamped within a
// second or two of when it was sent.
void conferirTodasUmaVez(BancoTeste& bt, const std::vector<Instante>& enviadoEm) {
  auto linhas = passagensComHora(bt);
  ASSERT_EQ(linhas.size(), enviadoEm.size());
  for (size_t i = 0; i < linhas.size(); ++i) {
    SCOPED_TRACE(std::to_string(linhas[i].first) + " " + linhas[i].second);
    ASSERT_EQ(linhas[i].first, static_cast<int>(i + 1)) << "stored once each, in order";
    auto registrado = lerDataHora(linhas[i].second);
    ASSERT_TRUE(registrado);
    auto diferenca = *registrado - enviadoEm[i];
    EXPECT_GT(diferenca, -2s);
    EXPECT_LT(diferenca, 2s);
  }
}

// The private server stopped and started again on the same port while the
// base board keeps sending: every passage is stored once, in order, stamped
// with the time it was received, and the failure is logged once.
TEST(Collector, ReinicioDoMariaDBNaoPerdeNada) {
  ServidorProprio servidor;
  ASSERT_GT(servidor.porta(), 0);
  auto pararServidor = [&] { return servidor.parar(); };
  auto iniciarServidor = [&] { return servidor.iniciar(); };
  Estacao e(servidor.banco());

  auto p = e.iniciar("collector");
  ASSERT_TRUE(p->esperarErro(linhaPartida("collector"))) << p->saidaErro();

  std::mutex trava;
  std::vector<Instante> enviadoEm;  // index: message number - 1
  std::atomic<bool> parar{false};
  std::thread placa([&] {
    for (std::uint16_t msg = 1; !parar; ++msg) {
      e.linha().escrever(passagem(msg, 1, 100, 2, 100));
      {
        std::lock_guard t(trava);
        enviadoEm.push_back(relogioSistema().agora());
      }
      std::this_thread::sleep_for(20ms);
    }
  });
  std::this_thread::sleep_for(1s);
  pararServidor();
  Instante parado = relogioSistema().agora();
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(iniciarServidor());
  Instante voltou = relogioSistema().agora();
  std::this_thread::sleep_for(1s);
  parar = true;
  placa.join();

  const size_t total = enviadoEm.size();
  size_t naQueda = 0;
  for (Instante t : enviadoEm) naQueda += (t > parado && t < voltou) ? 1 : 0;
  ASSERT_GT(naQueda, 50u) << "the base board kept sending while the server was down";
  ASSERT_TRUE(esperarAte(
      [&] { return e.banco().contar("SELECT id FROM leituras_trafego") >= static_cast<long long>(total); }, 60s))
      << p->saidaErro();

  // Stamped with its own second, whether written at once or after the
  // server came back several seconds later.
  conferirTodasUmaVez(e.banco(), enviadoEm);
  std::string saida = p->saidaErro();
  EXPECT_EQ(contar(saida, "Erro DB (Passagem): "), 1u) << saida;
  EXPECT_FALSE(p->esperarFim(100ms).has_value());
}
// The base board sends while the server is down; the collector is then
// stopped (SIGTERM: it drains what it can and spools the rest; SIGKILL once
// the spool has caught up). After the server and the collector start again,
// every passage is stored exactly once with its receipt time, and the spool
// is emptied.
TEST_P(ProgramaColetor, ParadaDuranteQuedaNaoPerdeNada) {
  const std::string programa = GetParam();
  for (int sinal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sinal == SIGTERM ? "SIGTERM" : "SIGKILL");
    ServidorProprio servidor;
    ASSERT_GT(servidor.porta(), 0);
    Estacao e(servidor.banco());
    auto p = e.iniciar(programa);
    ASSERT_TRUE(p->esperarErro(linhaPartida(programa))) << p->saidaErro();

    std::vector<Instante> enviadoEm;
    auto enviar = [&](int ate) {
      while (static_cast<int>(enviadoEm.size()) < ate) {
        e.linha().escrever(passagem(static_cast<std::uint16_t>(enviadoEm.size() + 1), 1, 100, 2, 100));
        enviadoEm.push_back(relogioSistema().agora());
        std::this_thread::sleep_for(10ms);
      }
    };
    enviar(5);
    ASSERT_TRUE(e.esperarPassagem(5)) << p->saidaErro();
    servidor.parar();
    enviar(45);
    ASSERT_TRUE(esperarAte([&] { return e.linha().naoLidos() == 0; })) << "the collector read every frame";
    auto noSpool = [&] {
      auto c = ArquivoSpool(e.spool()).ler();
      return c ? c->registros.size() : size_t{0};
    };
    if (sinal == SIGKILL) {
      ASSERT_TRUE(esperarAte([&] { return noSpool() == 40; })) << p->saidaErro();
    }
    kill(p->pid(), sinal);
    auto status = p->esperarFim();
    ASSERT_TRUE(status.has_value()) << p->saidaErro();
    if (sinal == SIGTERM) {
      EXPECT_EQ(*status, 0);
      std::string saida = p->saidaErro();
      EXPECT_NE(saida.find("Sinal SIGTERM recebido. Encerrando...\n"), std::string::npos) << saida;
      EXPECT_NE(saida.find("Coletor encerrado.\n"), std::string::npos) << saida;
    }
    EXPECT_EQ(noSpool(), 40u);

    EXPECT_TRUE(servidor.iniciar());
    auto q = e.iniciar(programa);
    ASSERT_TRUE(q->esperarErro(linhaPartida(programa))) << q->saidaErro();
    EXPECT_NE(q->saidaErro().find("[SPOOL] 40 registro(s) recuperado(s) de ./spool/coletor.spool\n"),
              std::string::npos)
        << q->saidaErro();
    enviar(50);
    ASSERT_TRUE(e.esperarPassagem(50)) << q->saidaErro();
    conferirTodasUmaVez(e.banco(), enviadoEm);
    EXPECT_TRUE(esperarAte([&] { return lerArquivo(e.spool()) == std::string(kCabecalhoSpool) + "\n"; }));
  }
}

// A stop while the server sits on an insert (a full card, a stalled disk): the
// stop does not wait for it beyond its few seconds, spools every passage read
// and ends; the hung transaction never commits, and the next start stores
// each passage once.
TEST(Collector, ParadaComEscritaPresaGuardaTudo) {
  Estacao e;
  e.banco().sql("CREATE TRIGGER preso BEFORE INSERT ON leituras_trafego FOR EACH ROW SET @dormiu = SLEEP(600)");
  const std::string presas = "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() "
                             "AND (STATE = 'User sleep' OR INFO LIKE 'INSERT INTO leituras_trafego%') "
                             "AND DB = DATABASE()";
  auto p = e.iniciar("collector-basic");
  ASSERT_TRUE(p->esperarErro(linhaPartida("collector-basic"))) << p->saidaErro();
  for (std::uint16_t m = 1; m <= 20; ++m) e.linha().escrever(passagem(m, 1, 100, 2, 100));
  ASSERT_TRUE(esperarAte([&] { return e.linha().naoLidos() == 0; })) << "the collector read every frame";
  ASSERT_TRUE(esperarAte([&] { return e.banco().contar(presas) > 0; }))
      << e.banco().valor("SELECT GROUP_CONCAT(CONCAT_WS('|', DB, COMMAND, STATE, INFO)) FROM "
                         "information_schema.PROCESSLIST")
      << p->saidaErro();

  kill(p->pid(), SIGTERM);
  auto status = p->esperarFim();
  ASSERT_TRUE(status.has_value()) << "the stop waited on the hung insert\n" << p->saidaErro();
  EXPECT_EQ(*status, 0);
  EXPECT_NE(p->saidaErro().find("[SPOOL] 20 registro(s) pendente(s) guardado(s) em ./spool/coletor.spool\n"),
            std::string::npos)
      << p->saidaErro();

  // The server ends the orphaned statement (as it would once the disk
  // answers, its client gone): its transaction is rolled back.
  std::vector<std::string> ids;
  ASSERT_TRUE(e.banco().banco().consultar(presas, {}, [&](const Linha& l) { ids.push_back(*l.texto(0)); }));
  for (const std::string& id : ids) e.banco().sql("KILL " + id);
  ASSERT_TRUE(esperarAte([&] { return e.banco().contar(presas) == 0; }));
  e.banco().sql("DROP TRIGGER preso");

  auto q = e.iniciar("collector-basic");
  ASSERT_TRUE(q->esperarErro("[SPOOL] 20 registro(s) recuperado(s) de ./spool/coletor.spool\n")) << q->saidaErro();
  ASSERT_TRUE(e.esperarPassagem(20)) << q->saidaErro();
  EXPECT_TRUE(esperarAte([&] { return lerArquivo(e.spool()) == std::string(kCabecalhoSpool) + "\n"; }));
  std::vector<std::string> esperado;
  for (int m = 1; m <= 20; ++m) esperado.push_back(std::to_string(m) + ",1,100,2,100");
  EXPECT_EQ(e.passagens(), esperado);
}

// A stop while the line still holds more than one read's worth of frames
// (the collector was held up, and the board went on sending): everything the
// line held when the stop came is taken and kept, and the next start stores
// each passage once. Stopped with SIGSTOP so the bytes wait in the kernel.
TEST_P(ProgramaColetor, ParadaComQuadrosAindaNaLinhaGuardaTodos) {
  const std::string programa = GetParam();
  Estacao e;
  auto p = e.iniciar(programa);
  ASSERT_TRUE(p->esperarErro(linhaPartida(programa))) << p->saidaErro();
  constexpr int kTotal = 400;  // 4000 bytes: several reads of the line
  kill(p->pid(), SIGSTOP);
  for (int m = 1; m <= kTotal; ++m) e.linha().escrever(passagem(static_cast<std::uint16_t>(m), 1, 100, 2, 100));
  kill(p->pid(), SIGTERM);
  kill(p->pid(), SIGCONT);
  auto status = p->esperarFim();
  ASSERT_TRUE(status.has_value()) << p->saidaErro();
  EXPECT_EQ(*status, 0) << p->saidaErro();
  EXPECT_EQ(e.linha().naoLidos(), 0) << p->saidaErro();
  // Every passage is stored or spooled. A batch whose commit was still on
  // its way when the stop spooled it may be both (on a busy machine the
  // commit lands after the spool is written); the next start skips those.
  auto c = ArquivoSpool(e.spool()).ler();
  ASSERT_TRUE(c.has_value()) << p->saidaErro();
  std::set<int> guardadas;
  for (const RegistroColetado& r : c->registros) guardadas.insert(r.leitura.mensagem);
  for (const std::string& m : e.linhas("SELECT id_mensagem FROM leituras_trafego")) guardadas.insert(std::stoi(m));
  EXPECT_EQ(guardadas.size(), static_cast<std::size_t>(kTotal)) << p->saidaErro();
  EXPECT_EQ(e.banco().contar("SELECT id_mensagem FROM leituras_trafego GROUP BY id_mensagem HAVING COUNT(*) > 1"), 0);

  auto q = e.iniciar(programa);
  ASSERT_TRUE(q->esperarErro(linhaPartida(programa))) << q->saidaErro();
  ASSERT_TRUE(e.esperarPassagem(kTotal)) << p->saidaErro() << q->saidaErro();
  std::vector<std::string> esperado;
  for (int m = 1; m <= kTotal; ++m) esperado.push_back(std::to_string(m) + ",1,100,2,100");
  EXPECT_EQ(e.passagens(), esperado) << p->saidaErro() << q->saidaErro();
}

// The collector killed while it replays a long spool into slow storage, then
// started again: the rows it had committed are not written a second time.
TEST(Collector, MorteDuranteARegravacaoNaoRepete) {
  Estacao e;
  constexpr int kTotal = 3000;
  Instante t0 = relogioSistema().agora() - std::chrono::hours(1);
  std::string texto = std::string(kCabecalhoSpool) + "\n";
  for (int m = 1; m <= kTotal; ++m) {
    RegistroColetado r;
    r.leitura = LeituraTrafego{static_cast<std::uint16_t>(m), 1, 100, 2, 100};
    r.recebidoEm = t0 + std::chrono::milliseconds(m);
    r.sequencia = static_cast<std::uint64_t>(m);
    texto += linhaSpool(r);
  }
  fs::create_directories(e.spool().parent_path());
  escreverArquivo(e.spool(), texto);
  e.banco().sql("CREATE TRIGGER lento BEFORE INSERT ON leituras_trafego FOR EACH ROW SET @dormiu = SLEEP(0.002)");

  auto contagem = [&] { return e.banco().contar("SELECT id FROM leituras_trafego"); };
  {
    auto p = e.iniciar("collector");
    ASSERT_TRUE(esperarAte([&] { return contagem() > 0; })) << p->saidaErro();
    p->matar();
  }
  long long antes = contagem();
  ASSERT_LT(antes, kTotal) << "killed in the middle of the replay";
  e.banco().sql("DROP TRIGGER lento");

  auto p = e.iniciar("collector");
  ASSERT_TRUE(esperarAte([&] { return contagem() >= kTotal; }, 60s)) << p->saidaErro();
  EXPECT_TRUE(esperarAte([&] { return lerArquivo(e.spool()) == std::string(kCabecalhoSpool) + "\n"; }));
  EXPECT_EQ(contagem(), kTotal);
  EXPECT_EQ(e.banco().valor("SELECT COUNT(DISTINCT id_mensagem) FROM leituras_trafego"), std::to_string(kTotal));
  EXPECT_EQ(e.banco().contar("SELECT 1 FROM (SELECT id_mensagem, LAG(id_mensagem) OVER (ORDER BY id) AS anterior "
                             "FROM leituras_trafego) x WHERE anterior IS NOT NULL AND id_mensagem <> anterior + 1"),
            0)
      << "in spool order";
  EXPECT_EQ(e.banco().valor("SELECT MIN(data_hora_registro) FROM leituras_trafego"), textoDataHora(t0 + 1ms));
}

// The serial line hangs up (the base board's end closed) and comes back as a
// new device behind the same path: one line for each, the fault LED "0" while
// it is down, and frames are recorded again afterwards.
TEST_P(ProgramaColetor, LinhaSerialDesligadaEVolta) {
  const std::string programa = GetParam();
  Estacao e;
  DiretorioTemporario dir;
  fs::path ligacao = dir.caminho() / "ttyS1";
  fs::create_symlink(e.linha().caminho(), ligacao);
  auto p = e.iniciar(programa, {{"SERIAL_DEVICE", ligacao.string()}});
  ASSERT_TRUE(p->esperarErro(linhaPartida(programa))) << p->saidaErro();
  e.linha().escrever(passagem(1, 1, 100, 2, 100));
  ASSERT_TRUE(e.esperarPassagem(1));

  e.linha().desligar();
  const std::string caiu = "[SERIAL] Linha serial " + ligacao.string() + " desconectada (";
  ASSERT_TRUE(p->esperarErro(caiu)) << p->saidaErro();
  if (programa == "collector") {
    EXPECT_TRUE(esperarAte([&] { return e.led("194") == "0"; }));
  }

  LinhaSerial nova;
  fs::create_symlink(nova.caminho(), dir.caminho() / "nova");
  fs::rename(dir.caminho() / "nova", ligacao);
  const std::string voltou = "[SERIAL] Linha serial " + ligacao.string() + " restabelecida.\n";
  ASSERT_TRUE(p->esperarErro(voltou)) << p->saidaErro();
  nova.escrever(passagem(2, 1, 100, 2, 100));
  ASSERT_TRUE(e.esperarPassagem(2)) << p->saidaErro();
  if (programa == "collector") {
    EXPECT_EQ(e.led("194"), "1");
  }
  std::string saida = p->saidaErro();
  EXPECT_EQ(contar(saida, caiu), 1u) << saida;
  EXPECT_EQ(contar(saida, voltou), 1u) << saida;
  EXPECT_EQ(e.passagens(), (std::vector<std::string>{"1,1,100,2,100", "2,1,100,2,100"}));
  EXPECT_FALSE(p->esperarFim(100ms).has_value());
}
}  // namespace

// The private server frozen (SIGSTOP: a stalled SD card) while the base board
// keeps sending. Records that wait for their commit reach the spool whatever
// the server does, so a SIGKILL during the freeze loses none of them; and
// when the server wakes, or the collector starts again and replays its spool,
// nothing is stored twice and every row carries the second its frame was
// received, not the second the server got to it.
TEST(Collector, CongelamentoDoBancoNaoPerdeNemRepete) {
  struct Caso {
    const char* nome;
    std::chrono::milliseconds congelado;  // traffic while the server is frozen
    bool matar;                           // SIGKILL the collector while frozen
  };
  const Caso casos[] = {
      {"freeze passes", 3000ms, false},
      {"SIGKILL in a short freeze", 1500ms, true},
      {"SIGKILL in a long freeze", 6000ms, true},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    ServidorProprio servidor;
    ASSERT_GT(servidor.porta(), 0);
    Estacao e(servidor.banco());
    auto p = e.iniciar("collector");
    ASSERT_TRUE(p->esperarErro(linhaPartida("collector"))) << p->saidaErro();

    std::vector<Instante> enviadoEm;  // index: message number - 1
    auto enviarPor = [&](std::chrono::milliseconds duracao) {
      auto fim = std::chrono::steady_clock::now() + duracao;
      while (std::chrono::steady_clock::now() < fim) {
        e.linha().escrever(passagem(static_cast<std::uint16_t>(enviadoEm.size() + 1), 1, 100, 2, 100));
        enviadoEm.push_back(relogioSistema().agora());
        std::this_thread::sleep_for(20ms);
      }
    };
    enviarPor(1000ms);
    ASSERT_TRUE(servidor.congelar());
    enviarPor(caso.congelado);
    const auto ultima = static_cast<std::uint16_t>(enviadoEm.size());
    // Every record sent into the freeze waits for a commit that does not
    // come: within a few seconds the newest of them is in the spool, and so
    // is everything before it that was not committed.
    auto spoolTem = [&](std::uint16_t msg) {
      auto c = ArquivoSpool(e.spool()).ler();
      if (!c) return false;
      return std::any_of(c->registros.begin(), c->registros.end(),
                         [&](const RegistroColetado& r) { return r.leitura.mensagem == msg; });
    };
    bool guardada = esperarAte([&] { return spoolTem(ultima); }, 30s);
    std::unique_ptr<ProcessoTeste> q;
    if (caso.matar) {
      kill(p->pid(), SIGKILL);
      EXPECT_TRUE(p->esperarFim().has_value());
    }
    ASSERT_TRUE(servidor.descongelar());
    ASSERT_TRUE(guardada) << p->saidaErro();
    if (caso.matar) {
      q = e.iniciar("collector");
      ASSERT_TRUE(q->esperarErro(linhaPartida("collector"))) << q->saidaErro();
    }
    enviarPor(500ms);
    ASSERT_TRUE(e.esperarPassagem(static_cast<int>(enviadoEm.size()), 60s)) << (q ? q : p)->saidaErro();
    conferirTodasUmaVez(e.banco(), enviadoEm);
    // Once all is committed the spool is emptied again.
    EXPECT_TRUE(esperarAte([&] {
      auto c = ArquivoSpool(e.spool()).ler();
      return c && c->registros.empty();
    }));
  }
}
