// Lane health inside the collector, against a real database: records pass
// through unchanged, state changes become events of the writer's queue, the
// lanes table decides which lanes are judged, and `saude_faixas` follows.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "collector/destino_saude.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/zona.h"

using namespace estacao;

namespace {
using namespace std::chrono_literals;

// A clock the test moves while the evaluator's task reads it.
class RelogioCompartilhado : public Relogio {
 public:
  explicit RelogioCompartilhado(Instante t) : t_(t.time_since_epoch().count()) {}
  Instante agora() const override { return Instante(Instante::duration(t_.load())); }
  void definir(Instante t) { t_.store(t.time_since_epoch().count()); }

 private:
  // The instant is held as its tick count in an atomic, so the test thread's definir() and the
  // evaluator task's agora() need no lock between them.
  std::atomic<Instante::rep> t_;
};

// Records what the wrapped writer receives, behind one mutex because the evaluator's task writes
// events from its own thread. The four counters tally the read-loop calls passed through to it.
struct DestinoGravado : DestinoRegistros {
  mutable std::mutex trava;
  std::vector<LeituraTrafego> passagens;
  std::vector<std::pair<EventoPlaca, Instante>> eventos;
  int recepcoesAbertas = 0, recepcoesFechadas = 0, leiturasIniciadas = 0, leiturasTerminadas = 0, leiturasVazias = 0;
  bool parando = false;  // what iniciarLeitura() answers

  // The receipt instant is dropped; the tests only compare the records themselves.
  void gravarPassagem(const LeituraTrafego& p, Instante) override {
    std::lock_guard t(trava);
    passagens.push_back(p);
  }
  void gravarEvento(const EventoPlaca& e, Instante quando) override {
    std::lock_guard t(trava);
    eventos.emplace_back(e, quando);
  }
  Instante abrirRecepcao() override {
    std::lock_guard t(trava);
    ++recepcoesAbertas;
    return relogioSistema().agora();
  }
  void fecharRecepcao() override {
    std::lock_guard t(trava);
    ++recepcoesFechadas;
  }
  bool iniciarLeitura() override {
    std::lock_guard t(trava);
    ++leiturasIniciadas;
    return parando;
  }
  void terminarLeitura(bool linhaVazia) override {
    std::lock_guard t(trava);
    ++leiturasTerminadas;
    if (linhaVazia) ++leiturasVazias;
  }

  // Events keyed by code with their instant. Health events carry message number 0. A code seen
  // twice keeps its first instant, since emplace does not overwrite.
  std::map<int, Instante> codigos() const {
    std::lock_guard t(trava);
    std::map<int, Instante> c;
    for (auto& [e, quando] : eventos) {
      EXPECT_EQ(e.mensagem, 0);
      c.emplace(e.codigo, quando);
    }
    return c;
  }
};

// Intervals of tens of milliseconds instead of the defaults, so state changes and table writes
// appear well within the tests' 10 s waits.
DestinoComSaude::Opcoes opcoesRapidas() {
  DestinoComSaude::Opcoes o;
  o.intervaloTique = 10ms;
  o.intervaloFaixas = 50ms;
  o.intervaloAtualizacao = 100ms;
  o.intervaloNovaTentativa = 50ms;
  return o;
}

// Builds the code through the same codigoEventoSaude the evaluator uses, leaving the last field
// empty.
int codigo(int faixa, EstadoFaixa e, TipoMudanca t) { return codigoEventoSaude({faixa, e, t, {}}); }

TEST(DestinoSaude, MudancasViramEventosETabelaSegueAsFaixasAtivas) {
  // Fixes the zone so that instanteLocal and the DATETIME texts read back from saude_faixas agree
  // on local 12:00.
  ComZona zona("America/Sao_Paulo");
  BancoTeste b;
  // Lanes with no row (1, 2 and 5 to 8) are judged as active, as the expected events below show.
  // Lane 3 is off, and lane 9 lies beyond the eight lanes judged.
  b.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (3, 0), (4, 1), (9, 0)");
  const Instante t0 = instanteLocal(2026, 3, 10, 12);
  RelogioCompartilhado relogio(t0);
  DestinoGravado gravado;
  LimitesSaude limites;
  limites.silencioDia = 60s;
  DestinoComSaude destino(gravado, b.banco(), limites, opcoesRapidas(), relogio);

  // The read loop's calls reach the writer unchanged, and its answers the reader.
  {
    // parando = true must come back out of destino.iniciarLeitura(), showing that the writer's
    // answer reaches the reader.
    std::lock_guard t(gravado.trava);
    gravado.parando = true;
  }
  EXPECT_TRUE(destino.iniciarLeitura());
  destino.abrirRecepcao();
  // Lane 1: one passage; lane 2: 40 in each of the first two bins.
  destino.gravarPassagem(LeituraTrafego{7, 1, 200, 2, 150}, t0 + 5s);
  // Lane 2 gets 40 passages 0.7 s apart in each 30 s bin, from 0.1 s to 27.4 s (100 + 39 × 700 ms)
  // of the bin.
  for (int bin = 0; bin < 2; ++bin)
    for (int i = 0; i < 40; ++i)
      destino.gravarPassagem(LeituraTrafego{static_cast<std::uint16_t>(i), 2, 100, 2, 50},
                             t0 + bin * 30s + std::chrono::milliseconds(100 + i * 700));
  // A board event with its own message number goes straight to the writer as well.
  destino.gravarEvento(EventoPlaca{99, 2}, t0 + 59s);
  destino.fecharRecepcao();
  destino.terminarLeitura(true);
  {
    std::lock_guard t(gravado.trava);
    EXPECT_EQ(gravado.passagens.size(), 81u);
    EXPECT_EQ(gravado.passagens.front(), (LeituraTrafego{7, 1, 200, 2, 150}));
    ASSERT_EQ(gravado.eventos.size(), 1u);
    EXPECT_EQ(gravado.eventos[0].first, (EventoPlaca{99, 2}));
    // One call to each of the four pass-through methods.
    EXPECT_EQ(gravado.recepcoesAbertas + gravado.recepcoesFechadas + gravado.leiturasIniciadas +
                  gravado.leiturasTerminadas,
              4);
    EXPECT_EQ(gravado.leiturasVazias, 1);
    // Cleared so that codigos() from here on holds only the events the evaluator produces.
    gravado.eventos.clear();
  }

  relogio.definir(t0 + 95s);
  // Expected: lane 2 chattered from 60 s to 90 s; lanes 4 to 8 silent from
  // 60 s; lane 1 silent from 90 s; lane 3 is not active.
  std::map<int, Instante> esperados{
      {codigo(2, EstadoFaixa::tagarela, TipoMudanca::inicio), t0 + 60s},
      {codigo(2, EstadoFaixa::tagarela, TipoMudanca::fim), t0 + 90s},
      {codigo(1, EstadoFaixa::semPassagens, TipoMudanca::inicio), t0 + 90s},
  };
  for (int f = 4; f <= 8; ++f) esperados[codigo(f, EstadoFaixa::semPassagens, TipoMudanca::inicio)] = t0 + 60s;
  // Waits for at least as many codes as expected, then compares the whole map, so any extra code
  // fails the test.
  EXPECT_TRUE(esperarAte([&] { return gravado.codigos().size() >= esperados.size(); }, 10s));
  EXPECT_EQ(gravado.codigos(), esperados);

  auto linhas = [&] {
    std::map<int, std::string> m;
    (void)b.banco().consultar("SELECT numero_faixa, estado, desde FROM saude_faixas", {}, [&](const Linha& l) {
      m[*l.inteiro(0)] = *l.texto(1) + " " + *l.texto(2);
    });
    return m;
  };
  // Lane 2's row shows ok since 90 s. Lane 3, being off, has no row.
  std::map<int, std::string> tabela{{1, "sem passagens 2026-03-10 12:01:30"}, {2, "ok 2026-03-10 12:01:30"}};
  for (int f = 4; f <= 8; ++f) tabela[f] = "sem passagens 2026-03-10 12:01:00";
  EXPECT_TRUE(esperarAte([&] { return linhas() == tabela; }, 10s)) << linhas().size();

  // Lane 4 turned off on the site: its failure ends and its row goes.
  b.sql("UPDATE faixas_configuracao SET esta_ativa = 0 WHERE numero_faixa = 4");
  // Polled, because the change is seen by the evaluator's task on its own schedule rather than by
  // this thread.
  EXPECT_TRUE(esperarAte([&] { return !linhas().contains(4); }, 10s));
  EXPECT_TRUE(gravado.codigos().contains(codigo(4, EstadoFaixa::semPassagens, TipoMudanca::fim)));
  // A lane that is no longer judged has no situation.
  EXPECT_FALSE(destino.situacao(4));
  // The refresh keeps writing `atualizado_em` from the clock.
  relogio.definir(t0 + 100s);
  // 12:01:40 is t0 + 100 s. Six rows remain: lanes 1, 2 and 5 to 8.
  EXPECT_TRUE(esperarAte([&] { return b.contar("SELECT 1 FROM saude_faixas WHERE atualizado_em = '2026-03-10 12:01:40'") == 6; }, 10s));
}

TEST(DestinoSaude, SemATabelaAvisaUmaVezEOsEventosSeguem) {
  ComZona zona("America/Sao_Paulo");
  BancoTeste b;
  // Without saude_faixas the state writes fail, yet the evaluator's events must still reach the
  // writer.
  b.sql("DROP TABLE saude_faixas");
  CapturaErro erro;
  const Instante t0 = instanteLocal(2026, 3, 10, 12);
  RelogioCompartilhado relogio(t0);
  DestinoGravado gravado;
  LimitesSaude limites;
  // With no rows in the lanes table, all eight lanes are judged. At 31 s each goes silent, which
  // gives eight begin events.
  limites.silencioDia = 30s;
  {
    // Scoped so the evaluator's task has ended before the warning lines are counted.
    DestinoComSaude destino(gravado, b.banco(), limites, opcoesRapidas(), relogio);
    relogio.definir(t0 + 31s);
    EXPECT_TRUE(esperarAte([&] { return gravado.codigos().size() == 8; }, 10s));
    // Several failed writes later, still one line.
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_EQ(erro.contar("[AVISO] Sem a tabela saude_faixas"), 1u) << erro.texto();
}

TEST(DestinoSaude, TabelaDeFaixasIlegivelMantemTodasAsFaixas) {
  ComZona zona("America/Sao_Paulo");
  BancoTeste b;
  // With the lanes table unreadable, all eight lanes are judged, and each is written as ok.
  b.sql("DROP TABLE faixas_configuracao");
  const Instante t0 = instanteLocal(2026, 3, 10, 12);
  RelogioCompartilhado relogio(t0);
  DestinoGravado gravado;
  DestinoComSaude destino(gravado, b.banco(), LimitesSaude{}, opcoesRapidas(), relogio);
  for (int f = 1; f <= 8; ++f) EXPECT_TRUE(destino.situacao(f)) << f;
  EXPECT_TRUE(esperarAte([&] { return b.contar("SELECT 1 FROM saude_faixas WHERE estado = 'ok'") == 8; }, 10s));
}

// A restarted collector takes up where the last one left: the table's states
// and the newest passages of the database.
TEST(DestinoSaude, ReinicioRetomaEstadosESilencios) {
  ComZona zona("America/Sao_Paulo");
  BancoTeste b;
  const Instante t0 = instanteLocal(2026, 3, 10, 12);
  // Lanes 4 to 8 off, so only lanes 1, 2 and 3 are judged.
  b.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (4, 0), (5, 0), (6, 0), (7, 0), (8, 0)");
  // States left by an earlier run: lane 1 silent since 11:50, lane 3 locked on since 11:55.
  b.sql("INSERT INTO saude_faixas (numero_faixa, estado, desde, atualizado_em) VALUES "
        "(1, 'sem passagens', '2026-03-10 11:50:00', '2026-03-10 11:59:00'), "
        "(3, 'travado', '2026-03-10 11:55:00', '2026-03-10 11:59:00')");
  // Newest passage per lane: lane 1 at 11:40, lane 2 at 11:59:10, lane 3 at 11:59:59. Lane 2's
  // older 11:30 row must not be the one taken.
  b.sql("INSERT INTO leituras_trafego (numero_faixa, tempo_velocidade_ms, tempo_ocupacao_ms, data_hora_registro) VALUES "
        "(1, 100, 100, '2026-03-10 11:40:00'), (2, 100, 100, '2026-03-10 11:30:00'), (2, 100, 100, '2026-03-10 11:59:10'), "
        "(3, 100, 100, '2026-03-10 11:59:59')");
  RelogioCompartilhado relogio(t0);
  DestinoGravado gravado;
  LimitesSaude limites;
  // With 600 s of silence allowed, lane 2 (last passage 11:59:10) starts out ok at 12:00, while
  // lane 1 (last passage 11:40) keeps its restored silence.
  limites.silencioDia = 600s;
  DestinoComSaude destino(gravado, b.banco(), limites, opcoesRapidas(), relogio);
  // The restored states are visible right after construction, before any tick.
  EXPECT_EQ(destino.situacao(1)->estado, EstadoFaixa::semPassagens);
  EXPECT_EQ(destino.situacao(3)->estado, EstadoFaixa::travado);

  // At 12:09:30 lane 2 has been silent 10 min 20 s (from 11:59:10), lane 3
  // lost its locked-on history at the first bin, lane 1 goes on silent.
  relogio.definir(t0 + 570s);
  // Lane 3's locked-on state ends at the first 30 s bin, while lane 2's silence begins at 570 s.
  std::map<int, Instante> esperados{{codigo(3, EstadoFaixa::travado, TipoMudanca::fim), t0 + 30s},
                                    {codigo(2, EstadoFaixa::semPassagens, TipoMudanca::inicio), t0 + 570s}};
  EXPECT_TRUE(esperarAte([&] { return gravado.codigos().size() >= esperados.size(); }, 10s));
  EXPECT_EQ(gravado.codigos(), esperados);
  // Lane 1 keeps its original 'desde' of 11:50, not the restart time.
  EXPECT_TRUE(esperarAte([&] {
    return b.valor("SELECT CONCAT(estado, ' ', desde) FROM saude_faixas WHERE numero_faixa = 1") ==
           "sem passagens 2026-03-10 11:50:00";
  }, 10s));
}

// Every code the evaluator can produce has a text naming its lane, its check
// and whether the failure begins, goes on or ends.
TEST(DestinoSaude, CadaCodigoTemDescricaoComFaixaEVerificacao) {
  BancoTeste b;
  // Each code's description must name the lane, the check and the kind of change.
  const std::map<EstadoFaixa, std::string> verificacoes{{EstadoFaixa::semPassagens, "sem passagens"},
                                                        {EstadoFaixa::tagarela, "tagarela"},
                                                        {EstadoFaixa::travado, "travado"},
                                                        {EstadoFaixa::semVariacao, "sem variação"}};
  const std::map<TipoMudanca, std::string> tipos{
      {TipoMudanca::inicio, "início"}, {TipoMudanca::repeticao, "continua"}, {TipoMudanca::fim, "fim"}};
  for (int f = 1; f <= 8; ++f)
    for (const auto& [estado, verificacao] : verificacoes)
      for (const auto& [tipo, texto] : tipos) {
        int c = codigo(f, estado, tipo);
        std::string d = b.valor("SELECT descricao FROM dicionario_eventos WHERE codigo = " + std::to_string(c));
        EXPECT_NE(d.find("Faixa " + std::to_string(f) + ":"), std::string::npos) << c << " " << d;
        EXPECT_NE(d.find(verificacao), std::string::npos) << c << " " << d;
        EXPECT_NE(d.find(texto), std::string::npos) << c << " " << d;
      }
  // 8 lanes × 4 checks × 3 changes = 96 codes, and the range 200 to 299 holds exactly those.
  EXPECT_EQ(b.contar("SELECT 1 FROM dicionario_eventos WHERE codigo BETWEEN 200 AND 299"), 96);
}

}  // namespace
