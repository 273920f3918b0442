// The live page's pieces in this process: the lanes' diagnostics, the event
// channel's bound, and the one reader that feeds every viewer from the real
// database (fan-out, viewer bound, a stalled viewer dropped, sessions that
// end, an emptied table).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/json_texto.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"
#include "web/aovivo/diagnostico_faixas.h"
#include "web/aovivo/transmissao_ao_vivo.h"
#include "web/http/canal_eventos.h"

using namespace estacao;
using namespace std::chrono_literals;

namespace {

Instante as(int h, int m, int s) { return instanteLocal(2026, 3, 10, h, m, s); }

const Json& faixa(const Json& j, int n) { return j["faixas"][static_cast<size_t>(n - 1)]; }

TEST(DiagnosticoFaixas, BinsOcupacaoEUltimaPassagem) {
  DiagnosticoFaixas d;
  // Bin 12:00:00–12:00:30 (closed at 12:00:40): three vehicles on lane 1,
  // 4.5 s of loop; lane 2 one vehicle in the open bin only.
  d.registrar(1, 100, 1500, as(12, 0, 1));
  d.registrar(1, 120, 1500, as(12, 0, 15));
  d.registrar(1, 110, 1500, as(12, 0, 29));
  d.registrar(1, 110, 900, as(12, 0, 31));
  d.registrar(2, 90, 400, as(12, 0, 35));
  // A passage older than every bin kept is not counted in any bin.
  d.registrar(3, 100, 30000, as(11, 0, 0));
  Json j = d.json(as(12, 0, 40));
  EXPECT_EQ(j["bin"]["inicio"], "2026-03-10 12:00:00");
  EXPECT_EQ(j["bin"]["fim"], "2026-03-10 12:00:30");
  EXPECT_EQ(faixa(j, 1)["veiculos_bin"], 3);
  EXPECT_EQ(faixa(j, 1)["ocupacao_bin_pct"], 15.0);
  EXPECT_EQ(faixa(j, 1)["veiculos_bin_aberto"], 1);
  EXPECT_EQ(faixa(j, 1)["ultima_passagem"], "2026-03-10 12:00:31");
  EXPECT_EQ(faixa(j, 2)["veiculos_bin"], 0);
  EXPECT_EQ(faixa(j, 2)["veiculos_bin_aberto"], 1);
  EXPECT_EQ(faixa(j, 3)["veiculos_bin"], 0);
  EXPECT_EQ(faixa(j, 4)["ultima_passagem"], nullptr);
  // Thirty seconds on, the bin that was open is the one shown; the bin
  // before is gone from the reply.
  j = d.json(as(12, 1, 5));
  EXPECT_EQ(faixa(j, 1)["veiculos_bin"], 1);
  EXPECT_EQ(faixa(j, 2)["veiculos_bin"], 1);
  EXPECT_EQ(faixa(j, 1)["veiculos_bin_aberto"], 0);
  // A loop held the whole bin and more: 100 %, never beyond.
  d.registrar(4, 100, 40000, as(12, 1, 10));
  EXPECT_EQ(faixa(d.json(as(12, 1, 31)), 4)["ocupacao_bin_pct"], 100.0);
  // Lanes outside 1 to 8 are ignored.
  d.registrar(0, 100, 100, as(12, 1, 10));
  d.registrar(9, 100, 100, as(12, 1, 10));
  EXPECT_EQ(d.json(as(12, 1, 31))["faixas"].size(), 8u);
}

TEST(DiagnosticoFaixas, LeiturasIdenticasContamAteUmaDiferente) {
  struct Caso {
    std::vector<std::pair<int, int>> leituras;  // (travel, occupancy) in order
    long long identicas;                         // 0: null in the reply
    int desdeSegundo;
  };
  const Caso casos[] = {
      {{{100, 20}}, 0, 0},
      {{{100, 20}, {100, 20}}, 2, 0},
      {{{100, 20}, {100, 20}, {100, 21}}, 0, 0},
      {{{90, 30}, {100, 20}, {100, 20}, {100, 20}}, 3, 1},
      {{{100, 20}, {100, 20}, {101, 20}, {101, 20}}, 2, 2},
  };
  for (const Caso& c : casos) {
    DiagnosticoFaixas d;
    for (size_t i = 0; i < c.leituras.size(); ++i) {
      d.registrar(5, c.leituras[i].first, c.leituras[i].second, as(12, 0, static_cast<int>(i)));
    }
    const Json j = d.json(as(12, 0, 50));
    const Json& f = faixa(j, 5);
    if (c.identicas == 0) {
      EXPECT_EQ(f["identicas"], nullptr) << f.dump();
    } else {
      EXPECT_EQ(f["identicas"]["quantidade"], c.identicas) << f.dump();
      EXPECT_EQ(f["identicas"]["tempo_velocidade_ms"], c.leituras.back().first);
      EXPECT_EQ(f["identicas"]["desde"], textoDataHora(as(12, 0, c.desdeSegundo)));
    }
  }
}

// What a client has taken from a channel.
std::string drenar(CanalEventos& c) {
  std::string saida;
  char buf[4096];
  for (;;) {
    auto l = c.ler(buf, sizeof buf, [] {});
    if (l.estado != CanalEventos::Estado::dados) break;
    saida.append(buf, l.bytes);
  }
  return saida;
}

TEST(CanalEventos, EntregaEmOrdemAcordaQuemDormeEDescartaQuemNaoLe) {
  CanalEventos c(100);
  int acordado = 0, cortado = 0;
  c.ligar([&] { ++acordado; }, [&] { ++cortado; });
  char buf[8];
  bool dormiu = false;
  // Nothing waits: the connection sleeps, and the next write wakes it once.
  EXPECT_EQ(c.ler(buf, sizeof buf, [&] { dormiu = true; }).estado, CanalEventos::Estado::vazio);
  EXPECT_TRUE(dormiu);
  EXPECT_EQ(c.escrever("abc"), CanalEventos::Escrita::aceita);
  EXPECT_EQ(c.escrever("def"), CanalEventos::Escrita::aceita);
  EXPECT_EQ(acordado, 1);
  EXPECT_EQ(drenar(c), "abcdef");
  // Up to the limit waits; one byte more drops the client and cuts its
  // connection (it was not asleep: it had bytes to take).
  EXPECT_EQ(c.escrever(std::string(100, 'x')), CanalEventos::Escrita::aceita);
  EXPECT_EQ(c.escrever("y"), CanalEventos::Escrita::atrasado);
  EXPECT_EQ(cortado, 1);
  EXPECT_FALSE(c.aberto());
  EXPECT_EQ(c.ler(buf, sizeof buf, [] {}).estado, CanalEventos::Estado::erro);
  EXPECT_EQ(c.escrever("z"), CanalEventos::Escrita::encerrado);

  // A closed stream ends after what waits; a stream the server let go takes nothing.
  CanalEventos f;
  ASSERT_EQ(f.escrever("fim"), CanalEventos::Escrita::aceita);
  f.fechar();
  EXPECT_EQ(drenar(f), "fim");
  EXPECT_EQ(f.ler(buf, sizeof buf, [] {}).estado, CanalEventos::Estado::fim);
  CanalEventos s;
  s.soltar();
  EXPECT_EQ(s.escrever("x"), CanalEventos::Escrita::encerrado);
}

// A viewer of the reader, read from this thread: the "passagens" events it
// has taken so far.
struct Espectador {
  std::shared_ptr<CanalEventos> canal;
  std::string recebido;
  std::vector<Json> passagens;  // every passage received, in order
  size_t omitidas = 0;

  size_t bytes = 0;
  void ler() {
    std::string novo = drenar(*canal);
    bytes += novo.size();
    recebido += novo;
    for (size_t fim; (fim = recebido.find("\n\n")) != std::string::npos;) {
      std::string bloco = recebido.substr(0, fim);
      recebido.erase(0, fim + 2);
      if (bloco.rfind("event: passagens\ndata: ", 0) == 0) {
        for (auto& p : Json::parse(bloco.substr(23))) passagens.push_back(p);
      } else if (bloco.rfind("event: omitidas\ndata: ", 0) == 0) {
        omitidas += Json::parse(bloco.substr(22))["quantidade"].get<size_t>();
      }
    }
  }
};

OpcoesAoVivo opcoesRapidas() {
  OpcoesAoVivo o;
  o.intervalo = 50ms;
  o.intervaloFaixas = 200ms;
  o.intervaloSaude = 500ms;
  return o;
}

void inserirPassagens(BancoTeste& b, int faixa, int quantas, int tempoVelocidade = 144) {
  std::string sql = "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
                    "tempo_ocupacao_ms) VALUES ";
  for (int i = 0; i < quantas; ++i) {
    sql += (i ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(faixa) + ", " +
           std::to_string(tempoVelocidade) + ", 2, 300)";
  }
  b.sql(sql);
}

TEST(TransmissaoAoVivo, VariosEspectadoresUmLeitorOsMesmosEventos) {
  BancoTeste b;
  b.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES (2, 1, 500)");
  inserirPassagens(b, 1, 3);  // before anyone watches: not sent
  TransmissaoAoVivo t(b.banco(), relogioSistema(), opcoesRapidas());
  EXPECT_FALSE(t.lendo());
  EXPECT_EQ(t.consultas(), 0u) << "nobody watches: nothing is read";

  std::vector<Espectador> es(5);
  for (auto& e : es) {
    e.canal = t.entrar([] { return true; });
    ASSERT_TRUE(e.canal);
  }
  EXPECT_EQ(t.espectadores(), 5u);
  // The reader has started (it reads where the table ends now).
  ASSERT_TRUE(esperarAte([&] { return t.consultas() >= 5; }));
  inserirPassagens(b, 2, 4, 180);  // 500 cm in 180 ms: 100 km/h
  for (auto& e : es) {
    ASSERT_TRUE(esperarAte([&] {
      e.ler();
      return e.passagens.size() >= 4;
    })) << e.passagens.size();
  }
  for (auto& e : es) {
    ASSERT_EQ(e.passagens.size(), 4u);
    EXPECT_EQ(e.passagens, es[0].passagens);
    const Json& p = e.passagens.front();
    EXPECT_EQ(p["faixa"], 2);
    EXPECT_EQ(p["velocidade_kmh"], 100.0);
    EXPECT_EQ(p["comprimento_m"], 8.33);  // 100 km/h for 300 ms
    EXPECT_EQ(p["eixos"], 2);
    EXPECT_EQ(p["classe"], "Caminhão / ônibus");
    EXPECT_EQ(p["tempo_velocidade_ms"], 180);
  }

  // One reader whatever the viewers: over a measured stretch the reader's
  // statements stay within what one reader makes (a read of the passages
  // per interval, and the health every half second), far below five.
  const auto inicio = std::chrono::steady_clock::now();
  const auto antes = t.consultas();
  std::this_thread::sleep_for(1500ms);
  const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  const double porSegundo = static_cast<double>(t.consultas() - antes) / segundos;
  const double umLeitor = 1000.0 / 50 + 4 * (1000.0 / 500) + 3;  // passages, health reads, distances
  EXPECT_LE(porSegundo, umLeitor) << "statements per second with 5 viewers";

  // Everyone leaves: the reader stops and reads nothing more.
  for (auto& e : es) e.canal->fechar();
  ASSERT_TRUE(esperarAte([&] { return !t.lendo(); }));
  const auto parado = t.consultas();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(t.consultas(), parado);
  EXPECT_EQ(t.espectadores(), 0u);
}

// A technician calibrating a lane saves its new loop distance while the live
// page is open: the next passage is measured with it, not up to half a
// minute later. A viewer who arrives after a change made elsewhere gets the
// new one too.
TEST(TransmissaoAoVivo, DistanciaNovaValeNaPassagemSeguinte) {
  BancoTeste b;
  b.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa, distancia_laco_cm) VALUES (2, 1, 500)");
  TransmissaoAoVivo t(b.banco(), relogioSistema(), opcoesRapidas());
  Espectador a;
  a.canal = t.entrar([] { return true; });
  ASSERT_TRUE(a.canal);
  auto proxima = [&](Espectador& e, size_t quantas) {
    return esperarAte([&] {
      e.ler();
      return e.passagens.size() >= quantas;
    });
  };
  ASSERT_TRUE(esperarAte([&] { return t.consultas() >= 5; }));
  inserirPassagens(b, 2, 1, 180);
  ASSERT_TRUE(proxima(a, 1));
  EXPECT_EQ(a.passagens[0]["velocidade_kmh"], 100.0);

  // Saved through the site: the site tells the reader.
  b.sql("UPDATE faixas_configuracao SET distancia_laco_cm = 250 WHERE numero_faixa = 2");
  t.cadastroMudou();
  inserirPassagens(b, 2, 1, 180);
  ASSERT_TRUE(proxima(a, 2));
  EXPECT_EQ(a.passagens[1]["velocidade_kmh"], 50.0);

  // Changed by hand; a new viewer opens the page and sees it measured right.
  b.sql("UPDATE faixas_configuracao SET distancia_laco_cm = 400 WHERE numero_faixa = 2");
  Espectador c;
  c.canal = t.entrar([] { return true; });
  ASSERT_TRUE(c.canal);
  inserirPassagens(b, 2, 1, 180);
  ASSERT_TRUE(proxima(c, 1));
  EXPECT_EQ(c.passagens[0]["velocidade_kmh"], 80.0);
  ASSERT_TRUE(proxima(a, 3));
  EXPECT_EQ(a.passagens[2]["velocidade_kmh"], 80.0);
}

TEST(TransmissaoAoVivo, LimiteDeEspectadoresLiberaAVagaDeQuemSai) {
  BancoTeste b;
  OpcoesAoVivo o = opcoesRapidas();
  o.maximoEspectadores = 2;
  TransmissaoAoVivo t(b.banco(), relogioSistema(), o);
  auto a = t.entrar([] { return true; });
  auto c = t.entrar([] { return true; });
  ASSERT_TRUE(a && c);
  EXPECT_EQ(t.entrar([] { return true; }), nullptr);
  // A viewer whose client went away frees its place at once.
  a->soltar();
  auto d = t.entrar([] { return true; });
  EXPECT_TRUE(d);
  EXPECT_EQ(t.entrar([] { return true; }), nullptr);
}

TEST(TransmissaoAoVivo, EspectadorParadoEDescartadoOsOutrosSeguem) {
  CapturaErro log;
  BancoTeste b;
  OpcoesAoVivo o = opcoesRapidas();
  o.limiteCanal = 64 * 1024;
  TransmissaoAoVivo t(b.banco(), relogioSistema(), o);
  auto parado = t.entrar([] { return true; });
  Espectador ativo{t.entrar([] { return true; }), {}, {}, {}};
  ASSERT_TRUE(parado && ativo.canal);
  ASSERT_TRUE(esperarAte([&] { return t.consultas() >= 5; }));
  // Far more than 64 KB of passages, a few dozen at a time as a busy road
  // stores them (each batch taken by the reading viewer before the next);
  // the stalled viewer is never read.
  for (size_t i = 1; i <= 30; ++i) {
    inserirPassagens(b, 3, 40);
    ASSERT_TRUE(esperarAte([&] {
      ativo.ler();
      return ativo.passagens.size() >= 40 * i;
    })) << i << ": " << ativo.passagens.size() << " aberto " << ativo.canal->aberto() << "\n" << log.texto();
  }
  EXPECT_FALSE(parado->aberto()) << "a viewer that stops reading is dropped, not buffered";
  EXPECT_TRUE(ativo.canal->aberto());
  EXPECT_EQ(t.espectadores(), 1u);
  EXPECT_TRUE(esperarAte([&] { return log.texto().find("[AO VIVO] Espectador descartado") != std::string::npos; }))
      << log.texto();
}

TEST(TransmissaoAoVivo, AtrasoDoBancoMostraSoAsMaisRecentes) {
  // A backlog (the database was slow, then the collector's queue landed at
  // once) is not live: the viewer gets the newest passages and the number
  // left out, and is not dropped for the backlog's size.
  BancoTeste b;
  TransmissaoAoVivo t(b.banco(), relogioSistema(), opcoesRapidas());
  Espectador e{t.entrar([] { return true; }), {}, {}, {}};
  ASSERT_TRUE(esperarAte([&] { return t.consultas() >= 5; }));
  inserirPassagens(b, 6, 3000);
  ASSERT_TRUE(esperarAte([&] {
    e.ler();
    return !e.passagens.empty() && e.recebido.empty() && e.omitidas + e.passagens.size() >= 3000;
  })) << e.passagens.size() << " " << e.omitidas;
  EXPECT_TRUE(e.canal->aberto());
  EXPECT_LE(e.passagens.size(), 2 * static_cast<size_t>(kPassagensPorEvento));
  EXPECT_EQ(e.omitidas + e.passagens.size(), 3000u);
  EXPECT_EQ(e.passagens.back()["id"], 3000);
}

TEST(TransmissaoAoVivo, SessaoEncerradaFechaOFluxo) {
  BancoTeste b;
  TransmissaoAoVivo t(b.banco(), relogioSistema(), opcoesRapidas());
  std::atomic<bool> valida{true};
  auto c = t.entrar([&] { return valida.load(); });
  auto outra = t.entrar([] { return true; });
  ASSERT_TRUE(c && outra);
  ASSERT_TRUE(esperarAte([&] { return t.consultas() >= 5; }));
  EXPECT_TRUE(c->aberto());
  valida = false;
  EXPECT_TRUE(esperarAte([&] { return !c->aberto(); }));
  EXPECT_TRUE(outra->aberto());
  // The stream ends after what was already written: a clean end, not an error.
  char buf[4096];
  CanalEventos::Estado e;
  do e = c->ler(buf, sizeof buf, [] {}).estado; while (e == CanalEventos::Estado::dados);
  EXPECT_EQ(e, CanalEventos::Estado::fim);
}

TEST(TransmissaoAoVivo, TabelaEsvaziadaNumeraDeNovoEAsPassagensSeguem) {
  BancoTeste b;
  inserirPassagens(b, 1, 50);
  TransmissaoAoVivo t(b.banco(), relogioSistema(), opcoesRapidas());
  Espectador e{t.entrar([] { return true; }), {}, {}, {}};
  ASSERT_TRUE(esperarAte([&] { return t.consultas() >= 5; }));
  b.sql("TRUNCATE TABLE leituras_trafego");
  // The health read (every half second here) sees the numbering start
  // again; passages stored before it noticed are not shown, those after are.
  EXPECT_TRUE(esperarAte(
      [&] {
        inserirPassagens(b, 4, 1);
        e.ler();
        return !e.passagens.empty();
      },
      30s));
  ASSERT_FALSE(e.passagens.empty());
  EXPECT_EQ(e.passagens.front()["faixa"], 4);
}

}  // namespace
