// The real collector and sampler through a database outage on slow storage:
// one-minute windows, traffic from the base-board simulator, every insert
// slowed by a trigger that sleeps 5 ms per row, and the private MariaDB
// server stopped for half a minute in the middle of the traffic, across the
// end of a window. When it comes back the collector drains its backlog for a
// while; the sampler, which must close that window, has to wait for it, so
// that no passage becomes an orphan of an already closed window and every
// vehicle is counted exactly once in the sample files.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/banco.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/servidor_proprio.h"

using namespace estacao;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Traffic before the outage, at the least.
constexpr auto kTrafegoAntes = 5s;
// The server is down from this long before the end of a window to this long
// after it, so the window always ends while the collector cannot store (its
// backlog at 40 passages a second is about 1200 rows).
constexpr auto kQuedaAntesDoFim = 15s;
constexpr auto kQuedaDepoisDoFim = 15s;
// Traffic goes on for this long after the server is back, beside the backlog.
constexpr auto kTrafegoDepois = 15s;
constexpr int kFaixas = 4;

// The first end of a one-minute window (sampling windows follow the system
// clock's minutes) at least `folga` from now, and how far away it is.
std::chrono::seconds ateOFimDeJanela(std::chrono::seconds folga) {
  auto agora = std::chrono::system_clock::now();
  auto fim = std::chrono::ceil<std::chrono::minutes>(agora + folga);
  return std::chrono::ceil<std::chrono::seconds>(fim - agora);
}

// COUNT(*) of a query; -1 while the database does not answer.
long long contagem(Banco& banco, const std::string& sql) {
  auto r = banco.consultarLinha(sql);
  if (!r || !*r) return -1;
  auto n = (*r)->inteiro64(0);
  return n ? *n : -1;
}

// Vehicles per lane over every sample file under `amostras`.
std::map<int, long long> veiculosPorFaixa(const fs::path& amostras) {
  std::map<int, long long> v;
  if (!fs::exists(amostras)) return v;
  for (const auto& e : fs::recursive_directory_iterator(amostras)) {
    if (!e.is_regular_file()) continue;
    auto j = Json::parse(lerArquivo(e.path()));
    for (const auto& r : j["registros"])
      for (int c : r["categorias"]) v[r["id_faixa"].get<int>()] += c;
  }
  return v;
}

size_t ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (auto i = texto.find(trecho); i != std::string::npos; i = texto.find(trecho, i + 1)) ++n;
  return n;
}

TEST(QuedaDoBanco, ArmazenamentoLentoNenhumaOrfaECadaVeiculoUmaVez) {
  ServidorProprio servidor;
  ASSERT_GT(servidor.porta(), 0);
  ASSERT_TRUE(servidor.carregarSchema());
  ASSERT_TRUE(servidor.sql("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 1 WHERE id = 1;"
                           "CREATE TRIGGER armazenamento_lento BEFORE INSERT ON leituras_trafego "
                           "FOR EACH ROW SET @atraso = SLEEP(0.005)"));
  auto banco = Banco::preparar(servidor.config());
  ASSERT_TRUE(banco);

  DiretorioTemporario dir;
  const auto raiz = dir.caminho();
  fs::create_directories(raiz / "gpio" / "gpio193");
  fs::create_directories(raiz / "gpio" / "gpio194");
  auto ambiente = servidor.ambiente();
  ambiente["AMOSTRAS_PATH"] = (raiz / "amostras").string();
  ambiente["SERIAL_DEVICE"] = (raiz / "ttyS1").string();
  ambiente["GPIO_ROOT"] = (raiz / "gpio").string();
  // Nothing here asks for a shutdown; should anything, it only finds commands that do nothing.
  ambiente["PATH"] = (raiz / "bin").string();
  fs::create_directories(raiz / "bin");

  // Offsets on the steady clock from here: the window end the outage spans,
  // and the end of the traffic.
  const auto inicio = std::chrono::steady_clock::now();
  const auto fimDeJanela = ateOFimDeJanela(kTrafegoAntes + kQuedaAntesDoFim);
  const auto segundosTrafego = fimDeJanela + kQuedaDepoisDoFim + kTrafegoDepois;
  ProcessoTeste simulador(caminhoPrograma("simulador-placa"),
                          {"--link", (raiz / "ttyS1").string(), "--esperar-setup", "--duracao",
                           std::to_string(segundosTrafego.count()), "--permanecer", "-1", "--taxa", "40", "--sem-perfil",
                           "--faixas", std::to_string(kFaixas), "--eventos-por-minuto", "0", "--invalidas", "0",
                           "--ruido", "0", "--status-segundos", "0", "--semente", "20250305"},
                          raiz, {});
  ASSERT_FALSE(linhaDepois(simulador, "DISPOSITIVO ", 20s).empty()) << simulador.saidaErro();
  ProcessoTeste coletor(caminhoPrograma("collector"), {}, raiz, ambiente);
  ProcessoTeste amostrador(caminhoPrograma("sampler"), {}, raiz, ambiente);
  auto diagnostico = [&] {
    return "\n--- collector\n" + coletor.saidaErro() + "\n--- sampler\n" + amostrador.saidaErro() +
           "\n--- simulador\n" + simulador.saidaPadrao() + simulador.saidaErro();
  };

  std::this_thread::sleep_until(inicio + fimDeJanela - kQuedaAntesDoFim);
  ASSERT_TRUE(servidor.parar());
  std::this_thread::sleep_until(inicio + fimDeJanela + kQuedaDepoisDoFim);
  ASSERT_TRUE(servidor.iniciar());

  std::string resumo = linhaDepois(simulador, "RESUMO ", segundosTrafego + 60s);
  ASSERT_FALSE(resumo.empty()) << diagnostico();
  Json enviado = Json::parse(resumo);
  const long long passagens = enviado["passagens"].get<long long>();
  ASSERT_GT(passagens, 1000) << resumo;

  // Every passage stored, then every one consolidated (the last window closes
  // about a minute after the traffic ends).
  EXPECT_TRUE(esperarAte([&] { return contagem(**banco, "SELECT COUNT(*) FROM leituras_trafego") >= passagens; }, 120s))
      << diagnostico();
  EXPECT_TRUE(esperarAte(
      [&] { return contagem(**banco, "SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 0") == 0; }, 150s))
      << diagnostico();

  long long orfas = contagem(**banco, "SELECT COUNT(*) FROM leituras_trafego WHERE ignorado = 1");
  std::cout << "passagens " << passagens << ", órfãs " << orfas << "\n";
  RecordProperty("orfas", std::to_string(orfas));
  EXPECT_EQ(orfas, 0) << diagnostico();
  EXPECT_EQ(contagem(**banco, "SELECT COUNT(*) FROM leituras_trafego"), passagens);

  auto contados = veiculosPorFaixa(raiz / "amostras");
  long long total = 0;
  for (int faixa = 1; faixa <= kFaixas; ++faixa) {
    long long esperado = enviado["passagens_por_faixa"].value(std::to_string(faixa), 0LL);
    EXPECT_EQ(contados[faixa], esperado) << "faixa " << faixa;
    total += contados[faixa];
  }
  EXPECT_EQ(total, passagens);

  // Every window waited for the collector: none closed on the grace, none
  // met a passage after its sample.
  std::string log = amostrador.saidaErro();
  EXPECT_EQ(ocorrencias(log, "fechada sem confirmação do coletor"), 0u) << diagnostico();
  EXPECT_EQ(ocorrencias(log, "órfãs"), 0u) << diagnostico();

  kill(simulador.pid(), SIGTERM);
  simulador.esperarFim(10s);
}

}  // namespace
