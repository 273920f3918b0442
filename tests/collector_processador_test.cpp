// The frame scanner and the per-frame rules, against a recording destination.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "collector/configuracao_coletor.h"
#include "collector/opcoes_coletor.h"
#include "tests/apoio/opcoes.h"
#include "collector/leitura.h"
#include "collector/processador.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"
#include "tests/collector_apoio.h"

using namespace estacao;

namespace {
using Registro = std::variant<LeituraTrafego, EventoPlaca>;

// What the events in these cases carry in their unused bytes.
constexpr std::uint8_t kReserva = 0x55;

// A 10-byte frame opened by '$' and closed by '@'; the case that puts it between two passages
// expects it to add no record and no pulse.
Bytes estado() { return {'$', 1, 2, 3, 4, 5, 6, 7, 8, '@'}; }
// Copies the half-open range [de, ate) of b; callers keep de <= ate <= b.size().
Bytes fatia(const Bytes& b, size_t de, size_t ate) { return Bytes(b.begin() + de, b.begin() + ate); }

struct DestinoGravado : DestinoRegistros {
  std::vector<Registro> registros;
  std::vector<Instante> instantes;
  void gravarPassagem(const LeituraTrafego& p, Instante t) override {
    registros.emplace_back(p);
    instantes.push_back(t);
  }
  void gravarEvento(const EventoPlaca& e, Instante t) override {
    registros.emplace_back(e);
    instantes.push_back(t);
  }
  // A stop under way: reads take only what the line holds.
  bool parando = false;
  // Gets one entry per lerPorta turn, including turns that end in a read error, so its length
  // counts the turns.
  std::vector<bool> turnos;  // per read: whether it found the line empty
  // The returned flag tells the read whether a stop is under way, which makes it take only what
  // the line already holds.
  bool iniciarLeitura() override { return parando; }
  void terminarLeitura(bool linhaVazia) override { turnos.push_back(linhaVazia); }
};

LeituraTrafego L(std::uint16_t msg, std::uint8_t faixa, std::uint16_t tVel, std::uint8_t eixos, std::uint16_t tOcup) {
  return LeituraTrafego{msg, faixa, tVel, eixos, tOcup};
}
EventoPlaca E(std::uint16_t msg, std::uint8_t codigo) { return EventoPlaca{msg, codigo}; }

struct Caso {
  const char* nome;
  std::vector<Bytes> leituras;
  // Indexed by read number, so it needs one entry for each element of leituras.
  std::vector<size_t> registrosAposLeitura;  // records seen after each read (collector options)
  size_t restoFinal;                         // bytes left in the buffer at the end
  std::vector<Registro> esperadoColetor;
  std::vector<Registro> esperadoBasico;
  // Counts every frame the collector options accept, including rejected passages and code-0
  // events: the lane 9 / zero-time case gives 3 pulses and no record.
  int pulsos;                                // data-LED pulses with the collector options
};

std::vector<Caso> casos() {
  Bytes p1 = passagem(1, 3, 150, 2, 270);
  // In the nine-bytes-before-'@' case, p1's first 5 bytes (3F 00 01 03 00) are followed by 3F 00
  // 02 04 40 from a passage whose velocity high byte is 0x40. That gives a 10-byte '?'…'@' frame
  // with message 1, lane 3, velocity 0x003F, 0 axles and occupancy 0x0204. The last 5 bytes stay
  // in the buffer.
  Bytes p2 = passagem(2, 4, 160, 3, 280);
  return {
      {"passagem em leituras de 3 e 7 bytes", {fatia(p1, 0, 3), fatia(p1, 3, 10)}, {0, 1}, 0,
       {L(1, 3, 150, 2, 270)}, {L(1, 3, 150, 2, 270)}, 1},
      {"nove bytes esperam a próxima leitura", {fatia(p1, 0, 9)}, {0}, 9, {}, {}, 0},
      {"dois quadros numa leitura, estado no meio", {juntar({p1, estado(), p2})}, {2}, 0,
       {L(1, 3, 150, 2, 270), L(2, 4, 160, 3, 280)}, {L(1, 3, 150, 2, 270), L(2, 4, 160, 3, 280)}, 2},
      {"lixo antes da passagem", {juntar({{0x00, 0x7E}, p1})}, {1}, 0, {L(1, 3, 150, 2, 270)},
       {L(1, 3, 150, 2, 270)}, 1},
      {"'?' sem '@' na posição 9 perde só um byte", {juntar({{'?'}, p1})}, {1}, 0, {L(1, 3, 150, 2, 270)},
       {L(1, 3, 150, 2, 270)}, 1},
      {"'?' sem '@' com nove bytes depois", {{'?', 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0}, 9, {}, {}, 0},
      // A cut passage whose type byte sits 9 bytes before an '@' of the next one.
      {"tipo a nove bytes de um '@' vale como quadro", {juntar({fatia(p1, 0, 5), passagem(2, 4, 0x4000, 3, 280)})},
       {1}, 5, {L(1, 3, 0x003F, 0, 0x0204)}, {L(1, 3, 0x003F, 0, 0x0204)}, 1},
      {"faixa 9, tempo de velocidade 0, ocupação 0: nada gravado",
       {juntar({passagem(5, 9, 100, 2, 100), passagem(6, 1, 0, 2, 100), passagem(7, 1, 100, 2, 0)})}, {0}, 0, {}, {},
       3},
      {"faixa 0 e faixa 8 com tempos gravadas", {juntar({passagem(8, 0, 1, 0, 1), passagem(9, 8, 65535, 255, 65535)})},
       {2}, 0, {L(8, 0, 1, 0, 1), L(9, 8, 65535, 255, 65535)}, {L(8, 0, 1, 0, 1), L(9, 8, 65535, 255, 65535)}, 2},
      {"número de mensagem big-endian", {juntar({passagem(0xFFFF, 1, 0x1234, 2, 0x0102), passagem(0x0100, 1, 1, 2, 1)})},
       {2}, 0, {L(65535, 1, 4660, 2, 258), L(256, 1, 1, 2, 1)}, {L(65535, 1, 4660, 2, 258), L(256, 1, 1, 2, 1)}, 2},
      {"evento de código 0 só no básico, mas pisca", {juntar({evento(300, 0, kReserva), evento(301, 7, kReserva)})}, {1}, 0, {E(301, 7)},
       {E(300, 0), E(301, 7)}, 2},
      {"passagens e eventos em ordem de chegada",
       {juntar({evento(10, 1, kReserva), p1}), juntar({fatia(p2, 0, 5)}), juntar({fatia(p2, 5, 10), evento(11, 2, kReserva)})}, {2, 2, 4}, 0,
       {E(10, 1), L(1, 3, 150, 2, 270), L(2, 4, 160, 3, 280), E(11, 2)},
       {E(10, 1), L(1, 3, 150, 2, 270), L(2, 4, 160, 3, 280), E(11, 2)}, 4},
  };
}

// Each read is appended to two separate buffers, and each buffer is scanned with its own option
// set. Records are counted only for the collector side.
TEST(ProcessarPacotes, TabelaDeCasos) {
  Instante quando = instanteLocal(2026, 3, 4, 5, 6, 7);
  for (const Caso& c : casos()) {
    SCOPED_TRACE(c.nome);
    int pulsos = 0;
    // The collector set counts data pulses through its hook. The basic set has no hook, and its
    // flags keep code-0 events, which the collector drops.
    OpcoesColetor coletor{[&] { ++pulsos; }, true, false};
    OpcoesColetor basico{{}, false, true};

    DestinoGravado dc, db;
    Bytes bc, bb;
    for (size_t i = 0; i < c.leituras.size(); ++i) {
      bc.insert(bc.end(), c.leituras[i].begin(), c.leituras[i].end());
      bb.insert(bb.end(), c.leituras[i].begin(), c.leituras[i].end());
      processarPacotes(bc, dc, coletor, quando);
      processarPacotes(bb, db, basico, quando);
      EXPECT_EQ(dc.registros.size(), c.registrosAposLeitura[i]) << "after read " << i;
      // A complete 10-byte frame is never left behind, so at most a partial frame (9 bytes)
      // survives a scan.
      EXPECT_LE(bc.size(), 9u);
    }
    EXPECT_EQ(dc.registros, c.esperadoColetor);
    EXPECT_EQ(db.registros, c.esperadoBasico);
    EXPECT_EQ(pulsos, c.pulsos);
    EXPECT_EQ(bc.size(), c.restoFinal);
    EXPECT_EQ(bb.size(), c.restoFinal);
    // The tail kept is the end of what was received.
    Bytes tudo = juntar({});
    for (const auto& l : c.leituras) tudo.insert(tudo.end(), l.begin(), l.end());
    // The kept tail is the last restoFinal bytes of everything received. In the nine-bytes case
    // that is the whole first read.
    EXPECT_EQ(bc, Bytes(tudo.end() - static_cast<long>(c.restoFinal), tudo.end()));
    // Every record is stamped with the instant passed to processarPacotes, not the time of
    // scanning.
    for (Instante t : dc.instantes) EXPECT_EQ(t, quando);
  }
}

// Only the exact text "true", and only with the collector options, produces debug output. "TRUE",
// "1", unset and the basic options write nothing to stderr.
TEST(ProcessarPacotes, LinhasDeDepuracaoSoComTrueExatoNoColetor) {
  Bytes rejeitada = passagem(0x0102, 9, 0, 2, 0);
  Bytes valida = passagem(7, 2, 300, 2, 0x0140);
  const std::string linhaRejeitada =
      "[DEBUG SERIAL] Passagem Recebida -> Faixa: 9 | tVel_ms: 0 | tOcup_ms: 0 | Hex Raw: 3F010209000002000040\n";
  const std::string linhaValida =
      "[DEBUG SERIAL] Passagem Recebida -> Faixa: 2 | tVel_ms: 300 | tOcup_ms: 320 | Hex Raw: 3F000702012C02014040\n";
  const std::string descarte = "[DEBUG DESCARTADO] Pacote ignorado pelas regras do IF.\n";

  struct Variante {
    const char* valor;  // nullptr: unset
    bool coletor;
    bool linhas;
  };
  for (Variante v : {Variante{"true", true, true}, Variante{"TRUE", true, false}, Variante{"1", true, false},
                     Variante{nullptr, true, false}, Variante{"true", false, false}}) {
    SCOPED_TRACE(std::string(v.valor ? v.valor : "(unset)") + (v.coletor ? " collector" : " collector-basic"));
    std::map<std::string, std::string> textos;
    if (v.valor) textos["DEBUG_SERIAL"] = v.valor;
    // Read once, as the programs do at start.
    OpcoesColetor op{{}, v.coletor && lerConfiguracaoColetor(opcoesDe(opcoesCollector(), textos)).depuracaoSerial,
                     !v.coletor};
    DestinoGravado d;
    std::string saida;
    {
      CapturaErro captura;
      Bytes b = juntar({rejeitada, valida});
      // The rejected frame comes first, so its debug and discard lines must precede the valid
      // frame's line.
      processarPacotes(b, d, op, relogioSistema().agora());
      saida = captura.texto();
    }
    EXPECT_EQ(d.registros, std::vector<Registro>{L(7, 2, 300, 2, 320)});
    if (!v.linhas) {
      EXPECT_EQ(saida, "");
      continue;
    }
    // Each line carries the date prefix "YYYY/MM/DD HH:MM:SS ".
    size_t a = saida.find(linhaRejeitada), b = saida.find(descarte), c = saida.find(linhaValida);
    ASSERT_NE(a, std::string::npos) << saida;
    ASSERT_NE(b, std::string::npos) << saida;
    ASSERT_NE(c, std::string::npos) << saida;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // Exactly three lines: one per received passage plus a single discard line.
    EXPECT_EQ(std::count(saida.begin(), saida.end(), '\n'), 3) << saida;
    EXPECT_EQ(saida.find(descarte, b + 1), std::string::npos) << "discard line only for the rejected passage";
  }
}

// One turn of the read loop: bytes are scanned with the read's time and the
// data hook runs; a read error runs the failure hook and asks for the 1 s
// pause; end of input is a hang-up.
TEST(LerPorta, DadosErroEDesligamento) {
  // lerPorta reads from tubo[0], and the test writes frames into tubo[1].
  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  DestinoGravado d;
  std::vector<std::uint8_t> pendentes;
  int recebidos = 0, falhas = 0;
  GanchosLeitura ganchos{[&] { ++recebidos; }, [&] { ++falhas; }};
  OpcoesColetor op{{}, false, false};

  Bytes dados = juntar({passagem(1, 1, 10, 2, 10), fatia(passagem(2, 1, 10, 2, 10), 0, 4)});
  ASSERT_EQ(write(tubo[1], dados.data(), dados.size()), static_cast<ssize_t>(dados.size()));
  // 14 bytes come in one read: a full passage is recorded and the data hook runs once. The 4 bytes
  // of the next passage stay in pendentes for the following turn.
  TurnoLeitura t = lerPorta(PortaSerial{tubo[0], "tubo"}, pendentes, d, op, ganchos);
  EXPECT_EQ(t.pausa, kPausaLeitura);
  EXPECT_EQ(t.desligada, "");
  EXPECT_EQ(recebidos, 1);
  EXPECT_EQ(falhas, 0);
  EXPECT_EQ(d.registros.size(), 1u);
  EXPECT_EQ(pendentes.size(), 4u);

  // The write end cannot be read: a read error.
  t = lerPorta(PortaSerial{tubo[1], "tubo"}, pendentes, d, op, ganchos);
  // Reading the write end of a pipe fails. The failure hook runs, the longer pause is asked for,
  // and the line is not reported as hung up.
  EXPECT_EQ(t.pausa, kPausaErroLeitura);
  EXPECT_EQ(t.desligada, "");
  EXPECT_EQ(falhas, 1);
  EXPECT_EQ(recebidos, 1);
  EXPECT_EQ(pendentes.size(), 4u) << "pending bytes survive a read error";

  // At a stop a turn takes what the line holds, and reports it empty when
  // nothing more comes.
  d.parando = true;
  // These 6 bytes complete the 10-byte passage whose first 4 bytes are still pending.
  Bytes resto = fatia(passagem(2, 1, 10, 2, 10), 4, 10);
  ASSERT_EQ(write(tubo[1], resto.data(), resto.size()), static_cast<ssize_t>(resto.size()));
  t = lerPorta(PortaSerial{tubo[0], "tubo"}, pendentes, d, op, ganchos);
  EXPECT_EQ(d.registros.size(), 2u);
  EXPECT_TRUE(pendentes.empty());
  // With the stop flag on, a turn that finds nothing more to read must return rather than block.
  t = lerPorta(PortaSerial{tubo[0], "tubo"}, pendentes, d, op, ganchos);
  EXPECT_EQ(t.desligada, "");
  // Four turns, four entries: the data turn, the error turn and the stop turn that drained the
  // pipe report false. The final stop turn found the line empty.
  EXPECT_EQ(d.turnos, (std::vector<bool>{false, false, false, true}));
  d.parando = false;

  // End of input: the line hung up.
  close(tubo[1]);
  t = lerPorta(PortaSerial{tubo[0], "tubo"}, pendentes, d, op, ganchos);
  // End of input is reported as a hang-up with this reason.
  EXPECT_EQ(t.desligada, "fim de arquivo");
  EXPECT_EQ(recebidos, 2);
  // The hang-up also ran the failure hook, while recebidos rose to 2 from the stop turn that
  // delivered bytes.
  EXPECT_EQ(falhas, 2);
  close(tubo[0]);
}
}  // namespace
