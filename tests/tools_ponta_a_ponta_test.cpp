// The whole station on this machine: the simulated base board feeds the real
// collector, the sampler makes one-minute samples and the uploader delivers
// them, with the events, to the local central stand-in. Every vehicle the
// board reported must be counted exactly once in what the central server
// received, lane by lane, and nothing may be left unsent; also when the
// database server restarts in the middle of the traffic, with the sampler
// running through it.
#include <httplib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "common/banco.h"
#include "common/json_texto.h"
#include "common/tempo.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/servidor_proprio.h"

using namespace estacao;

namespace {
using namespace std::chrono_literals;

const std::string kChave = "chave-ponta-a-ponta";

// COUNT(*) of a query; -1 while the database does not answer.
long long contagem(Banco& banco, const std::string& sql) {
  auto r = banco.consultarLinha(sql);
  if (!r || !*r) return -1;
  auto n = (*r)->inteiro64(0);
  return n ? *n : -1;
}

std::string ultimasLinhas(const std::string& texto, size_t n = 25) {
  size_t pos = texto.size();
  for (size_t i = 0; i < n && pos > 0; ++i) {
    pos = texto.rfind('\n', pos - 1);
    if (pos == std::string::npos) return texto;
  }
  return texto.substr(pos + 1);
}

struct Cenario {
  double segundosTrafego = 80;
  // Runs beside the traffic (e.g. restarts the database server).
  std::function<void()> duranteTrafego;
};

// Runs the station against the database reached with `ambienteBanco` (whose
// schema is loaded) and checks the deliveries. `banco` is a pool on the same database.
void executarEstacao(const std::map<std::string, std::string>& ambienteBanco, Banco& banco, const Cenario& cenario) {
  ASSERT_TRUE(banco.executar("UPDATE configuracoes_sistema SET tempo_amostra_minutos = 1 WHERE id = 1"));

  DiretorioTemporario dir;
  const auto raiz = dir.caminho();
  std::filesystem::create_directories(raiz / "gpio" / "gpio193");
  std::filesystem::create_directories(raiz / "gpio" / "gpio194");
  std::filesystem::create_directories(raiz / "bin");
  // Power commands only leave a line in a file: nothing here may halt the machine.
  for (const char* comando : {"sudo", "shutdown", "reboot"}) {
    auto caminho = raiz / "bin" / comando;
    escreverArquivo(caminho, "#!/bin/sh\necho \"$0 $*\" >> \"" + (raiz / "energia.log").string() + "\"\n");
    std::filesystem::permissions(caminho, std::filesystem::perms::owner_all);
  }
  const char* pathAtual = std::getenv("PATH");
  auto ambiente = ambienteBanco;
  ambiente["PATH"] = (raiz / "bin").string() + ":" + (pathAtual ? pathAtual : "/usr/bin:/bin");
  ambiente["AMOSTRAS_PATH"] = (raiz / "amostras").string();
  ambiente["SERIAL_DEVICE"] = (raiz / "ttyS1").string();
  ambiente["GPIO_ROOT"] = (raiz / "gpio").string();
  ambiente["API_KEY"] = kChave;
  // Samples go out every minute instead of every five: the last window's
  // sample leaves a minute after it is made rather than up to five.
  ambiente["ENVIO_AMOSTRAS_CRON"] = "* * * * *";
  // The disk budget has tests of its own: here the free share of the machine
  // running the tests must not add disk events to those the board sent.
  ambiente["DISCO_AVISO_PCT"] = "0";
  ambiente["DISCO_LIMPEZA_PCT"] = "0";

  ProcessoTeste central(caminhoPrograma("central-local"),
                        {"--chave", kChave, "--registro", (raiz / "central.jsonl").string()}, raiz, {});
  std::string urlCentral = linhaDepois(central, "ESCUTANDO ", 20s);
  ASSERT_FALSE(urlCentral.empty()) << central.saidaErro();
  ambiente["API_URL"] = urlCentral + "/api/telemetria";
  const int portaCentral = std::stoi(urlCentral.substr(urlCentral.rfind(':') + 1));

  ProcessoTeste simulador(caminhoPrograma("simulador-placa"),
                          {"--link", (raiz / "ttyS1").string(), "--esperar-setup", "--duracao",
                           std::to_string(cenario.segundosTrafego), "--permanecer", "1500", "--taxa", "4", "--sem-perfil",
                           "--faixas", "8", "--eventos-por-minuto", "12", "--invalidas", "0.05", "--ruido", "0.05",
                           "--status-segundos", "5", "--semente", "20250305"},
                          raiz, {});
  ASSERT_FALSE(linhaDepois(simulador, "DISPOSITIVO ", 20s).empty()) << simulador.saidaErro();

  ProcessoTeste coletor(caminhoPrograma("collector"), {}, raiz, ambiente);
  ProcessoTeste amostrador(caminhoPrograma("sampler"), {}, raiz, ambiente);
  ProcessoTeste enviador(caminhoPrograma("uploader"), {}, raiz, ambiente);

  auto diagnostico = [&] {
    return "\n--- collector\n" + ultimasLinhas(coletor.saidaErro()) + "\n--- sampler\n" +
           ultimasLinhas(amostrador.saidaErro()) + "\n--- uploader\n" + ultimasLinhas(enviador.saidaErro()) +
           "\n--- simulador\n" + simulador.saidaPadrao() + simulador.saidaErro();
  };

  if (cenario.duranteTrafego) cenario.duranteTrafego();

  std::string textoResumo = linhaDepois(simulador, "RESUMO ", std::chrono::milliseconds(
                                                                  static_cast<long long>(cenario.segundosTrafego * 1000) + 120'000));
  ASSERT_FALSE(textoResumo.empty()) << diagnostico();
  Json enviado = Json::parse(textoResumo);
  ASSERT_TRUE(enviado["setup_recebido"].get<bool>()) << diagnostico();
  const long long passagens = enviado["passagens"].get<long long>();
  const long long eventos = enviado["eventos"].get<long long>();
  ASSERT_GT(passagens, 100);
  ASSERT_GT(eventos, 0);
  ASSERT_GT(enviado["invalidas"].get<long long>(), 0);

  // Every valid passage becomes one row; rejected frames none.
  EXPECT_TRUE(esperarAte([&] { return contagem(banco, "SELECT COUNT(*) FROM leituras_trafego") >= passagens; }, 60s))
      << diagnostico();

  // Samples go out at the next full minute after the last one-minute window has been sampled.
  httplib::Client cliente("127.0.0.1", portaCentral);
  Json recebido;
  bool entregue = esperarAte(
      [&] {
        auto r = cliente.Get("/resumo");
        if (!r || r->status != 200) return false;
        recebido = Json::parse(r->body);
        return recebido["veiculos"].get<long long>() >= passagens && recebido["eventos"].get<long long>() >= eventos;
      },
      9min);
  EXPECT_TRUE(entregue) << recebido.dump() << diagnostico();

  // Delivered rows are marked right after their posts.
  EXPECT_TRUE(esperarAte(
      [&] {
        return contagem(banco, "SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor <> 1") == 0 &&
               contagem(banco, "SELECT COUNT(*) FROM eventos_sistema WHERE enviado_servidor <> 1") == 0 &&
               contagem(banco, "SELECT COUNT(*) FROM leituras_trafego WHERE consolidado <> 1") == 0;
      },
      60s))
      << diagnostico();

  auto r = cliente.Get("/resumo");
  ASSERT_TRUE(r);
  recebido = Json::parse(r->body);

  for (int faixa = 1; faixa <= 8; ++faixa) {
    std::string f = std::to_string(faixa);
    long long esperado = enviado["passagens_por_faixa"][f].get<long long>();
    long long chegou = recebido["veiculos_por_faixa"].value(f, 0LL);
    EXPECT_EQ(chegou, esperado) << "faixa " << f;
  }
  EXPECT_EQ(recebido["veiculos"].get<long long>(), passagens);
  EXPECT_EQ(recebido["amostras_repetidas"].get<long long>(), 0);
  EXPECT_EQ(contagem(banco, "SELECT COUNT(*) FROM leituras_trafego"), passagens);
  EXPECT_EQ(contagem(banco, "SELECT COUNT(*) FROM leituras_trafego WHERE ignorado = 1"), 0);
  // The sampler waited for the collector at every window, also across the
  // database restart: none closed on the grace, none met a late passage.
  std::string logAmostrador = amostrador.saidaErro();
  EXPECT_EQ(logAmostrador.find("fechada sem confirmação do coletor"), std::string::npos) << diagnostico();
  EXPECT_EQ(logAmostrador.find("órfãs"), std::string::npos) << diagnostico();
  EXPECT_EQ(contagem(banco, "SELECT COUNT(*) FROM amostras_geradas WHERE nome_arquivo <> 'vazio'"),
            recebido["amostras"].get<long long>());

  // Events: the same codes, each with its text from the dictionary.
  EXPECT_EQ(contagem(banco, "SELECT COUNT(*) FROM eventos_sistema"), eventos);
  EXPECT_EQ(recebido["eventos_por_codigo"], enviado["eventos_por_codigo"]);
  for (const auto& [codigo, _] : enviado["eventos_por_codigo"].items()) {
    auto linha = banco.consultarLinha("SELECT descricao FROM dicionario_eventos WHERE codigo = ?", {std::stoll(codigo)});
    ASSERT_TRUE(linha && *linha) << codigo;
    EXPECT_EQ(recebido["descricoes"].value(codigo, ""), (*linha)->texto(0).value_or("?")) << codigo;
  }
  EXPECT_GE(recebido["status"].get<long long>(), 1);
  EXPECT_EQ(recebido["recusados"].get<long long>(), 0);
  EXPECT_FALSE(std::filesystem::exists(raiz / "energia.log"));

  kill(simulador.pid(), SIGTERM);
  simulador.esperarFim(10s);
}

TEST(EstacaoPontaAPonta, CadaVeiculoChegaUmaVezAoCentral) {
  BancoTeste b;
  Cenario c;
  c.segundosTrafego = 80;
  executarEstacao(b.ambiente(), b.banco(), c);
}

TEST(EstacaoPontaAPonta, NadaSePerdeComOBancoReiniciadoNoMeio) {
  ServidorProprio servidor;
  ASSERT_GT(servidor.porta(), 0);
  ASSERT_TRUE(servidor.carregarSchema());
  auto banco = Banco::preparar(servidor.config());
  ASSERT_TRUE(banco);

  Cenario c;
  c.segundosTrafego = 100;
  c.duranteTrafego = [&] {
    // Stop the server while passages and events keep arriving, then bring it
    // back. The stop falls inside a minute, away from the one-minute windows'
    // close: a stop in the instant between a sample's row and the marking of
    // its passages leaves them marked as discarded (they are counted in the
    // sample all the same), a case this run is not about.
    std::this_thread::sleep_for(30s);
    auto segundoDoMinuto = [] { return tmLocal(relogioSistema().agora()).tm_sec; };
    while (segundoDoMinuto() < 15 || segundoDoMinuto() > 40) std::this_thread::sleep_for(1s);
    ASSERT_TRUE(servidor.parar());
    std::this_thread::sleep_for(12s);
    ASSERT_TRUE(servidor.iniciar());
  };
  executarEstacao(servidor.ambiente(), **banco, c);
}

}  // namespace
