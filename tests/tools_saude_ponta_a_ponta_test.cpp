// Lane health end to end: the simulated base board chatters on one lane and
// stays mute on another; the real collector judges the lanes with small
// thresholds, and its events travel through the writer, the database and the
// real uploader to the local central stand-in, each with its description.
// collector-basic judges the same way.
#include <httplib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "common/banco.h"
#include "common/json_texto.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace {
using namespace std::chrono_literals;

const std::string kChave = "chave-saude";

// The event codes of lane health: 200 + (lane − 1) × 12 + (check − 1) × 3 +
// kind (checks: no hits 1, chatter 2; kinds: begin 0, still going 1, end 2).
enum class EstadoFaixa { semPassagens = 1, tagarela = 2 };
enum class TipoMudanca { inicio = 0, repeticao = 1, fim = 2 };
int codigo(int faixa, EstadoFaixa e, TipoMudanca t) {
  return 200 + (faixa - 1) * 12 + (static_cast<int>(e) - 1) * 3 + static_cast<int>(t);
}

struct Estacao {
  DiretorioTemporario dir;
  std::map<std::string, std::string> ambiente;
  std::unique_ptr<ProcessoTeste> simulador;

  // Lanes 1 to 3 active, the others off; lane 2 mute, lane 3 chattering.
  Estacao(BancoTeste& b, double segundosTrafego) {
    b.sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (4, 0), (5, 0), (6, 0), (7, 0), (8, 0)");
    const auto raiz = dir.caminho();
    std::filesystem::create_directories(raiz / "gpio" / "gpio193");
    std::filesystem::create_directories(raiz / "gpio" / "gpio194");
    ambiente = b.ambiente();
    ambiente["SERIAL_DEVICE"] = (raiz / "ttyS1").string();
    ambiente["GPIO_ROOT"] = (raiz / "gpio").string();
    ambiente["AMOSTRAS_PATH"] = (raiz / "amostras").string();
    ambiente["API_KEY"] = kChave;
    // Half a minute of silence day and night; chatter at 20 pulses a bin.
    ambiente["SAUDE_SEM_PASSAGENS_DIA_MIN"] = "0.5";
    ambiente["SAUDE_SEM_PASSAGENS_NOITE_MIN"] = "0.5";
    ambiente["SAUDE_TAGARELA_VEICULOS"] = "20";
    simulador = std::make_unique<ProcessoTeste>(
        caminhoPrograma("simulador-placa"),
        std::vector<std::string>{"--link", (raiz / "ttyS1").string(), "--duracao", std::to_string(segundosTrafego),
                                 "--permanecer", "1500", "--taxa", "1.2", "--sem-perfil", "--regular", "--faixas", "3",
                                 "--silenciar-faixa", "2", "--tagarelar-faixa", "3", "--tagarela-por-segundo", "1.5",
                                 "--eventos-por-minuto", "0", "--ruido", "0", "--status-segundos", "5", "--semente",
                                 "20261217"},
        raiz, std::map<std::string, std::string>{});
    EXPECT_FALSE(linhaDepois(*simulador, "DISPOSITIVO ", 20s).empty()) << simulador->saidaErro();
  }
  ~Estacao() {
    if (simulador) kill(simulador->pid(), SIGTERM);
  }
};

std::map<int, long long> eventosNoBanco(BancoTeste& b) {
  std::map<int, long long> m;
  (void)b.banco().consultar("SELECT codigo_evento, COUNT(*) FROM eventos_sistema GROUP BY codigo_evento", {},
                            [&](const Linha& l) { m[*l.inteiro(0)] = *l.inteiro64(1); });
  return m;
}

TEST(SaudePontaAPonta, TagarelaEMudaChegamAoCentralComDescricao) {
  BancoTeste b;
  Estacao estacao(b, 75);
  const auto raiz = estacao.dir.caminho();
  ProcessoTeste central(caminhoPrograma("central-local"),
                        {"--chave", kChave, "--registro", (raiz / "central.jsonl").string()}, raiz, {});
  std::string urlCentral = linhaDepois(central, "ESCUTANDO ", 20s);
  ASSERT_FALSE(urlCentral.empty()) << central.saidaErro();
  estacao.ambiente["API_URL"] = urlCentral + "/api/telemetria";
  const int portaCentral = std::stoi(urlCentral.substr(urlCentral.rfind(':') + 1));

  ProcessoTeste coletor(caminhoPrograma("collector"), {}, raiz, estacao.ambiente);
  ProcessoTeste enviador(caminhoPrograma("uploader"), {}, raiz, estacao.ambiente);
  auto diagnostico = [&] {
    return "\n--- collector\n" + coletor.saidaErro() + "\n--- uploader\n" + enviador.saidaErro() + "\n--- simulador\n" +
           estacao.simulador->saidaPadrao() + estacao.simulador->saidaErro();
  };

  // Lane 2 is mute from the start; lane 3 chatters until the traffic ends at
  // 75 s; lane 1 carries ordinary traffic and so does lane 3 besides.
  const int mudaInicio = codigo(2, EstadoFaixa::semPassagens, TipoMudanca::inicio);
  const int tagarelaInicio = codigo(3, EstadoFaixa::tagarela, TipoMudanca::inicio);
  const int tagarelaFim = codigo(3, EstadoFaixa::tagarela, TipoMudanca::fim);
  std::string textoResumo = linhaDepois(*estacao.simulador, "RESUMO ", 180s);
  ASSERT_FALSE(textoResumo.empty()) << diagnostico();
  Json enviado = Json::parse(textoResumo);
  EXPECT_EQ(enviado["passagens_por_faixa"]["2"], 0) << textoResumo;
  EXPECT_GT(enviado["passagens_por_tipo"].value("tagarela", 0LL), 60) << textoResumo;

  httplib::Client cliente("127.0.0.1", portaCentral);
  Json recebido;
  // The uploader posts events every two minutes.
  bool chegou = esperarAte(
      [&] {
        auto r = cliente.Get("/resumo");
        if (!r || r->status != 200) return false;
        recebido = Json::parse(r->body);
        const Json& c = recebido["eventos_por_codigo"];
        return c.contains(std::to_string(mudaInicio)) && c.contains(std::to_string(tagarelaInicio)) &&
               c.contains(std::to_string(tagarelaFim));
      },
      330s);
  ASSERT_TRUE(chegou) << recebido.dump() << diagnostico();

  for (int c : {mudaInicio, tagarelaInicio, tagarelaFim}) {
    auto linha = b.banco().consultarLinha("SELECT descricao FROM dicionario_eventos WHERE codigo = ?", {static_cast<long long>(c)});
    ASSERT_TRUE(linha && *linha) << c;
    EXPECT_EQ(recebido["descricoes"].value(std::to_string(c), ""), (*linha)->texto(0).value_or("?")) << c;
  }
  // Lane 1's ordinary traffic never looked like chatter, and lanes that are
  // off were never judged: no lane-health code of lanes 4 to 8. (Other codes,
  // such as the uploader's disk warning on a full test machine, may come too.)
  for (const auto& [texto, n] : recebido["eventos_por_codigo"].items()) {
    int c = std::stoi(texto);
    if (c < 200 || c > 299) continue;
    EXPECT_LT(c, 200 + 3 * 12) << c << " " << recebido.dump();
    EXPECT_NE(c, codigo(1, EstadoFaixa::tagarela, TipoMudanca::inicio));
  }
  // The collector's table says the same, and every event it wrote was delivered.
  EXPECT_EQ(b.valor("SELECT estado FROM saude_faixas WHERE numero_faixa = 2"), "sem passagens");
  EXPECT_EQ(b.contar("SELECT 1 FROM saude_faixas WHERE numero_faixa > 3"), 0);
  EXPECT_EQ(recebido["recusados"].get<long long>(), 0);
  auto banco = eventosNoBanco(b);
  EXPECT_EQ(banco.at(tagarelaInicio), 1);
  EXPECT_EQ(banco.at(mudaInicio), 1);
}

TEST(SaudePontaAPonta, ColetorBasicoJulgaAsFaixasDoMesmoJeito) {
  BancoTeste b;
  Estacao estacao(b, 60);
  ProcessoTeste coletor(caminhoPrograma("collector-basic"), {}, estacao.dir.caminho(), estacao.ambiente);
  const int mudaInicio = codigo(2, EstadoFaixa::semPassagens, TipoMudanca::inicio);
  const int tagarelaInicio = codigo(3, EstadoFaixa::tagarela, TipoMudanca::inicio);
  EXPECT_TRUE(esperarAte(
      [&] {
        auto m = eventosNoBanco(b);
        return m.contains(mudaInicio) && m.contains(tagarelaInicio);
      },
      150s))
      << coletor.saidaErro();
  EXPECT_TRUE(esperarAte([&] { return b.contar("SELECT 1 FROM saude_faixas WHERE numero_faixa = 3 AND estado = 'tagarela'") == 1; }, 20s));
  EXPECT_EQ(b.contar("SELECT 1 FROM saude_faixas"), 3);
}

}  // namespace
