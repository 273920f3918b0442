// Lane health rules: scripted bins of passages and the state changes they
// must produce, each rule at and just past its edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "collector/saude_faixas.h"
#include "tests/apoio/zona.h"

using namespace estacao;

// Shown by the test framework when a list of changes differs.
void PrintTo(const MudancaSaude& m, std::ostream* o) {
  const char* tipos[] = {"início", "repetição", "fim"};
  *o << "faixa " << m.faixa << " " << textoEstadoFaixa(m.estado) << " " << tipos[static_cast<int>(m.tipo)] << " "
     << textoDataHora(m.quando);
}

namespace {
using namespace std::chrono_literals;

// `n` passages on `faixa`, the first at `s` seconds after the start, then one
// every `passo` seconds.
struct Passagens {
  double s = 0;
  int faixa = 1;
  int n = 1;
  double passo = 0;
  std::uint16_t ocupacaoMs = 100;
  std::uint16_t velocidadeMs = 200;
};

struct Esperada {
  int faixa;
  EstadoFaixa estado;
  TipoMudanca tipo;
  long long s;  // seconds after the start
};

struct Caso {
  const char* nome;
  int hora;  // local hour of the start (a bin boundary)
  LimitesSaude limites;
  std::vector<Passagens> passagens;
  double ate;  // seconds after the start when the evaluation ends
  std::vector<Esperada> esperadas;
  std::set<int> ativas = {1};
};

void PrintTo(const Caso& c, std::ostream* o) { *o << c.nome; }

LimitesSaude com(auto alterar) {
  LimitesSaude l;
  alterar(l);
  return l;
}

const std::vector<Caso> kCasos = {
    {"tagarela_dois_bins_de_38_e_fim_no_primeiro_bin_calmo", 12, {},
     {{0.1, 1, 38, 0.7}, {30.1, 1, 38, 0.7}, {60.1, 1, 5, 1}},
     120,
     {{1, EstadoFaixa::tagarela, TipoMudanca::inicio, 60}, {1, EstadoFaixa::tagarela, TipoMudanca::fim, 90}}},
    {"tagarela_segundo_bin_com_37_nao_conta", 12, {}, {{0.1, 1, 38, 0.7}, {30.1, 1, 37, 0.7}}, 120, {}},
    {"tagarela_um_unico_bin_nao_basta", 12, {}, {{0.1, 1, 60, 0.4}}, 120, {}},
    {"tagarela_repetida_a_cada_hora", 12, {},
     {{0.1, 1, 40 * 123, 0.75}},
     3750,
     {{1, EstadoFaixa::tagarela, TipoMudanca::inicio, 60},
      {1, EstadoFaixa::tagarela, TipoMudanca::repeticao, 3660},
      {1, EstadoFaixa::tagarela, TipoMudanca::fim, 3720}}},
    // A frame every 30 s whose occupancy covers half of two bins: bins 1 to 7
    // are full; judged three bins late, four full bins in a row.
    {"travado_quatro_bins_cheios", 12, {},
     {{45, 1, 8, 30, 30000, 900}},
     420,
     {{1, EstadoFaixa::travado, TipoMudanca::inicio, 240}, {1, EstadoFaixa::travado, TipoMudanca::fim, 360}}},
    {"travado_bin_a_99_99_por_cento_nao_conta", 12, {}, {{45, 1, 8, 30, 29999, 900}}, 420, {}},
    {"sem_passagens_de_dia_desde_a_ultima_passagem", 12, {},
     {{10, 1}, {15000, 1}},
     15100,
     {{1, EstadoFaixa::semPassagens, TipoMudanca::inicio, 14430}, {1, EstadoFaixa::semPassagens, TipoMudanca::fim, 15030}}},
    {"sem_passagens_desde_o_inicio_exatamente_no_limite", 12, {}, {}, 14400,
     {{1, EstadoFaixa::semPassagens, TipoMudanca::inicio, 14400}}},
    {"sem_passagens_um_bin_antes_do_limite_nada", 12, {}, {}, 14399, {}},
    // From 20:00: 4 h pass at midnight, but the night's 8 h apply until 04:00.
    {"sem_passagens_a_noite_espera_o_limite_da_noite", 20, {}, {}, 8 * 3600,
     {{1, EstadoFaixa::semPassagens, TipoMudanca::inicio, 8 * 3600}}},
    {"sem_passagens_a_noite_um_bin_antes_nada", 20, {}, {}, 8 * 3600 - 30, {}},
    // From 01:00: 5 h of silence at 06:00, when the day's 4 h apply.
    {"sem_passagens_ao_amanhecer_vale_o_limite_do_dia", 1, {}, {}, 5 * 3600,
     {{1, EstadoFaixa::semPassagens, TipoMudanca::inicio, 5 * 3600}}},
    {"sem_passagens_repetida_a_cada_hora",
     12,
     com([](LimitesSaude& l) { l.silencioDia = 600s; }),
     {},
     8000,
     {{1, EstadoFaixa::semPassagens, TipoMudanca::inicio, 600},
      {1, EstadoFaixa::semPassagens, TipoMudanca::repeticao, 4200},
      {1, EstadoFaixa::semPassagens, TipoMudanca::repeticao, 7800}}},
    {"sem_variacao_e_fim_com_leitura_diferente",
     12,
     com([](LimitesSaude& l) { l.duracaoSemVariacao = 3600s; }),
     {{5, 1, 67, 60, 150, 200}, {4000, 1, 1, 0, 151, 200}},
     4100,
     {{1, EstadoFaixa::semVariacao, TipoMudanca::inicio, 3630}, {1, EstadoFaixa::semVariacao, TipoMudanca::fim, 4020}}},
    {"sem_variacao_recomeca_quando_a_leitura_muda",
     12,
     com([](LimitesSaude& l) { l.duracaoSemVariacao = 3600s; }),
     {{5, 1, 30, 60, 150, 200}, {1805, 1, 1, 0, 150, 201}, {1865, 1, 70, 60, 150, 200}},
     6000,
     {{1, EstadoFaixa::semVariacao, TipoMudanca::inicio, 5490}}},
    // Lane 2 chatters while lane 1 stays silent: each lane gets its own state.
    {"faixas_independentes",
     12,
     com([](LimitesSaude& l) { l.silencioDia = 90s; }),
     {{0.1, 2, 120, 0.75}},
     120,
     {{1, EstadoFaixa::semPassagens, TipoMudanca::inicio, 90},
      {2, EstadoFaixa::tagarela, TipoMudanca::inicio, 60},
      {2, EstadoFaixa::tagarela, TipoMudanca::fim, 120}},
     {1, 2}},
};

class RegrasSaude : public ::testing::TestWithParam<Caso> {};

TEST_P(RegrasSaude, MudancasDoRoteiro) {
  ComZona zona("America/Sao_Paulo");
  const Caso& c = GetParam();
  const Instante inicio = instanteLocal(2026, 3, 10, c.hora);
  AvaliadorSaude avaliador(c.limites, inicio);
  // Only the case's lanes are watched; the others would only add silences.
  std::vector<MudancaSaude> obtidas = avaliador.definirAtivas(c.ativas, inicio);

  auto em = [&](double s) { return inicio + std::chrono::duration_cast<Instante::duration>(std::chrono::duration<double>(s)); };
  struct P {
    double s;
    int faixa;
    std::uint16_t ocupacao, velocidade;
  };
  std::vector<P> todas;
  for (const Passagens& p : c.passagens)
    for (int i = 0; i < p.n; ++i) todas.push_back({p.s + i * p.passo, p.faixa, p.ocupacaoMs, p.velocidadeMs});
  std::stable_sort(todas.begin(), todas.end(), [](const P& a, const P& b) { return a.s < b.s; });
  for (const P& p : todas) {
    auto m = avaliador.registrarPassagem(p.faixa, p.ocupacao, p.velocidade, em(p.s));
    obtidas.insert(obtidas.end(), m.begin(), m.end());
  }
  auto m = avaliador.avancar(em(c.ate));
  obtidas.insert(obtidas.end(), m.begin(), m.end());

  std::vector<MudancaSaude> esperadas;
  for (const Esperada& e : c.esperadas) esperadas.push_back({e.faixa, e.estado, e.tipo, inicio + std::chrono::seconds(e.s)});
  auto ordem = [](const MudancaSaude& a, const MudancaSaude& b) {
    return std::tie(a.quando, a.faixa) < std::tie(b.quando, b.faixa);
  };
  std::stable_sort(obtidas.begin(), obtidas.end(), ordem);
  std::stable_sort(esperadas.begin(), esperadas.end(), ordem);
  EXPECT_EQ(obtidas, esperadas);

  // The lane's state at the end matches the last change it saw.
  for (int faixa : c.ativas) {
    auto s = avaliador.situacao(faixa);
    ASSERT_TRUE(s);
    EstadoFaixa final = EstadoFaixa::ok;
    Instante desde = inicio;
    for (const MudancaSaude& e : esperadas) {
      if (e.faixa != faixa || e.tipo == TipoMudanca::repeticao) continue;
      final = e.tipo == TipoMudanca::inicio ? e.estado : EstadoFaixa::ok;
      desde = e.quando;
    }
    EXPECT_EQ(s->estado, final) << "faixa " << faixa;
    EXPECT_EQ(s->desde, desde) << "faixa " << faixa;
  }
}

INSTANTIATE_TEST_SUITE_P(Tabela, RegrasSaude, ::testing::ValuesIn(kCasos),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST(SaudeFaixas, FaixaDesativadaEncerraSeuEstadoEIgnoraPassagens) {
  ComZona zona("America/Sao_Paulo");
  const Instante inicio = instanteLocal(2026, 3, 10, 12);
  LimitesSaude l;
  l.silencioDia = 60s;
  AvaliadorSaude a(l, inicio);
  auto m = a.definirAtivas({1, 2}, inicio);
  EXPECT_TRUE(m.empty());
  m = a.avancar(inicio + 60s);
  ASSERT_EQ(m.size(), 2u);
  m = a.definirAtivas({2}, inicio + 75s);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], (MudancaSaude{1, EstadoFaixa::semPassagens, TipoMudanca::fim, inicio + 75s}));
  EXPECT_FALSE(a.situacao(1));
  EXPECT_FALSE(a.ativa(3));
  // Passages of a lane that is not watched change nothing.
  for (int i = 0; i < 200; ++i) a.registrarPassagem(3, 100, 200, inicio + 80s + std::chrono::milliseconds(i * 100));
  EXPECT_FALSE(a.situacao(3));
  // Active again: it starts "ok" and its silence counts from then.
  m = a.definirAtivas({1, 2}, inicio + 100s);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(a.situacao(1)->estado, EstadoFaixa::ok);
  m = a.avancar(inicio + 150s);
  EXPECT_TRUE(m.empty());
  m = a.avancar(inicio + 180s);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], (MudancaSaude{1, EstadoFaixa::semPassagens, TipoMudanca::inicio, inicio + 180s}));
}

TEST(SaudeFaixas, RelogioQueVoltaNaoJulgaNemPerdeOEstado) {
  ComZona zona("America/Sao_Paulo");
  const Instante inicio = instanteLocal(2026, 3, 10, 12);
  LimitesSaude l;
  l.silencioDia = 60s;
  AvaliadorSaude a(l, inicio);
  auto m = a.avancar(inicio + 60s);
  EXPECT_EQ(m.size(), 8u);  // every lane silent
  m = a.avancar(inicio - 1h);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(a.situacao(1)->estado, EstadoFaixa::semPassagens);
  // A passage at the earlier time ends the lane's silence at the next bin.
  m = a.registrarPassagem(1, 100, 200, inicio - 1h + 5s);
  EXPECT_TRUE(m.empty());
  m = a.avancar(inicio - 1h + 30s);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], (MudancaSaude{1, EstadoFaixa::semPassagens, TipoMudanca::fim, inicio - 1h + 30s}));
}

// A restart carries over each lane's state and newest passage: a silence
// goes on from the old passage, a failure that still holds is not begun
// again, and one that no longer holds ends at the first bin.
TEST(SaudeFaixas, RetomadaAposReinicio) {
  ComZona zona("America/Sao_Paulo");
  const Instante agora = instanteLocal(2026, 3, 10, 12);
  LimitesSaude l;
  l.silencioDia = 600s;
  l.intervaloRepeticao = 3600s;
  AvaliadorSaude a(l, agora);
  a.definirAtivas({1, 2, 3, 4}, agora);
  // 1: silent for 20 min already, known as such since 11:50 → no new beginning.
  a.retomar(1, agora - 20min, SituacaoFaixa{EstadoFaixa::semPassagens, agora - 10min}, agora);
  // 2: newest passage 8 min ago, no state kept → silent at 2 min from now.
  a.retomar(2, agora - 8min, std::nullopt, agora);
  // 3: was chattering → the history is gone, so it ends at the first bin.
  a.retomar(3, agora - 1s, SituacaoFaixa{EstadoFaixa::tagarela, agora - 5min}, agora);
  // 4: a passage "in the future" (clock set back) is not taken: silence counts from now.
  a.retomar(4, agora + 1h, std::nullopt, agora);
  EXPECT_EQ(a.situacao(1)->desde, agora - 10min);

  std::vector<MudancaSaude> m = a.avancar(agora + 30s);
  EXPECT_EQ(m, (std::vector<MudancaSaude>{{3, EstadoFaixa::tagarela, TipoMudanca::fim, agora + 30s}}));
  m = a.avancar(agora + 120s);
  EXPECT_EQ(m, (std::vector<MudancaSaude>{{2, EstadoFaixa::semPassagens, TipoMudanca::inicio, agora + 120s}}));
  m = a.avancar(agora + 600s);
  EXPECT_EQ(m, (std::vector<MudancaSaude>{{3, EstadoFaixa::semPassagens, TipoMudanca::inicio, agora + 600s},
                                          {4, EstadoFaixa::semPassagens, TipoMudanca::inicio, agora + 600s}}));
  // Lane 1's next report comes an hour after the restart.
  m = a.avancar(agora + 3600s);
  EXPECT_EQ(m, (std::vector<MudancaSaude>{{1, EstadoFaixa::semPassagens, TipoMudanca::repeticao, agora + 3600s}}));
  EXPECT_EQ(a.situacao(1)->desde, agora - 10min);
}

TEST(SaudeFaixas, TextosDosEstadosIdaEVolta) {
  for (EstadoFaixa e : {EstadoFaixa::ok, EstadoFaixa::semPassagens, EstadoFaixa::tagarela, EstadoFaixa::travado,
                        EstadoFaixa::semVariacao})
    EXPECT_EQ(lerEstadoFaixa(textoEstadoFaixa(e)), e);
  EXPECT_EQ(lerEstadoFaixa("sem variacao"), std::nullopt);
  EXPECT_EQ(lerEstadoFaixa(""), std::nullopt);
}

TEST(SaudeFaixas, CodigosDeEventoCobremAFaixa200A295SemRepetir) {
  std::set<int> vistos;
  for (int faixa = 1; faixa <= 8; ++faixa)
    for (EstadoFaixa e : {EstadoFaixa::semPassagens, EstadoFaixa::tagarela, EstadoFaixa::travado, EstadoFaixa::semVariacao})
      for (TipoMudanca t : {TipoMudanca::inicio, TipoMudanca::repeticao, TipoMudanca::fim}) {
        int c = codigoEventoSaude({faixa, e, t, {}});
        EXPECT_GE(c, 200);
        EXPECT_LE(c, 299);
        EXPECT_TRUE(vistos.insert(c).second) << c;
      }
  EXPECT_EQ(vistos.size(), 96u);
  EXPECT_EQ(codigoEventoSaude({3, EstadoFaixa::tagarela, TipoMudanca::repeticao, {}}), 228);
}

}  // namespace
