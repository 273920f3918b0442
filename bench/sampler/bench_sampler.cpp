// Backlog walk of the sampler over a long backlog, against the bare database
// work of the same walk measured in the same run: the same SELECTs, INSERTs and
// UPDATEs in the same order, with no classification, no JSON and no files.
//
// Database from BENCH_DB_HOST, BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASS.
// BENCH_DIAS days of backlog (default 30), BENCH_PASSAGENS passages over 8
// lanes spread evenly over them (default 500000), BENCH_RODADAS rounds of each
// kind (default 5). Windows of 15 minutes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/comum/banco_bench.h"
#include "common/banco.h"
#include "common/configuracao.h"
#include "estacao/consultas.h"
#include "estacao/equipamento.h"
#include "estacao/janela.h"
#include "estacao/leituras_banco.h"
#include "sampler/ciclo.h"
#include "sampler/consultas.h"
#include "sampler/leitura_janela.h"
#include "sampler/marcacao.h"

using namespace estacao;

namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {
constexpr int kMinutos = 15;

int inteiroAmbiente(const char* nome, int padrao) {
  std::string v = lerVariavel(nome);
  return v.empty() ? padrao : std::stoi(v);
}

// Passages spread evenly over the backlog, 8 lanes, speeds and lengths varied.
void preencher(const ConfiguracaoBanco& c, Instante inicio, int dias, int passagens) {
  long long segundos = static_cast<long long>(dias) * 86400;
  std::string lote;
  for (int i = 0; i < passagens; ++i) {
    if (lote.empty()) {
      lote = "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
             "tempo_ocupacao_ms, data_hora_registro) VALUES ";
    } else {
      lote += ',';
    }
    Instante quando = inicio + std::chrono::seconds(segundos * i / passagens);
    lote += "(" + std::to_string(i % 65536) + "," + std::to_string(1 + i % 8) + "," + std::to_string(80 + (i * 7) % 400) +
            "," + std::to_string(2 + i % 4) + "," + std::to_string(150 + (i * 13) % 900) + ",'" + textoDataHora(quando) + "')";
    if ((i + 1) % 5000 == 0 || i + 1 == passagens) {
      sqlMultiplo(c, c.nome, lote);
      lote.clear();
    }
  }
}

void reiniciar(const ConfiguracaoBanco& c, const fs::path& amostras) {
  sqlMultiplo(c, c.nome, "UPDATE leituras_trafego SET consolidado = 0, ignorado = 0; TRUNCATE amostras_geradas");
  fs::remove_all(amostras);
}

// The bare database work of one walk, statement for statement.
int caminhadaSoBanco(Banco& banco, Instante agora) {
  int minutos = lerTempoAmostra(banco);
  Instante limite = truncarParaJanela(agora, minutos);
  int janelas = 0;
  for (Instante inicio = buscarUltimaJanela(banco, minutos, limite); inicio < limite; ++janelas) {
    Instante fim = inicio + std::chrono::minutes(minutos);
    std::string textoInicio = textoDataHora(inicio);
    auto nada = [](const Linha&) {};
    (void)lerIdEquipamento(banco, LinhaConfiguracoes::idUm);
    if (!banco.consultar(consultas::kDistancias, {}, nada)) morrer("distances");
    if (!banco.consultar(consultas::kCategorias, {}, nada)) morrer("categories");
    std::vector<long long> ids;
    if (!banco.consultar(consultas::kPassagensDaJanela, {textoInicio, textoDataHora(fim)},
                         [&](const Linha& l) { ids.push_back(l.inteiro64(0).value_or(0)); })) {
      morrer("passages");
    }
    auto existentes = banco.consultarLinha(consultas::kContarAmostras, {textoInicio});
    if (!existentes) morrer("count");
    if (ids.empty()) {
      if (!banco.executar(consultas::kInserirVazia, {std::string("vazio"), textoInicio, 1LL})) morrer("insert");
    } else {
      if (!banco.executar(consultas::kInserirAmostra, {std::string("x"), textoInicio})) morrer("insert");
      if (!marcarEmLote(banco, consultas::kConsolidarLote, ids)) morrer("update");
    }
    inicio = fim;
  }
  return janelas;
}

struct Tomada {
  double segundos = 0;
  int janelas = 0;
};

template <class F>
Tomada medir(F&& f) {
  // The walk's log lines go where the real program's go, but not to the terminal.
  int salvo = dup(STDERR_FILENO);
  int nulo = open("/dev/null", O_WRONLY);
  dup2(nulo, STDERR_FILENO);
  auto t0 = Cronometro::now();
  int janelas = f();
  double s = std::chrono::duration<double>(Cronometro::now() - t0).count();
  dup2(salvo, STDERR_FILENO);
  close(nulo);
  close(salvo);
  return {s, janelas};
}

}  // namespace

int main() {
  ConfiguracaoBanco c{lerVariavel("BENCH_DB_USER"), lerVariavel("BENCH_DB_PASS"),
                      lerVariavelOu("BENCH_DB_HOST", "127.0.0.1"), lerVariavel("BENCH_DB_PORT"),
                      "bench_sampler_" + std::to_string(getpid())};
  if (c.porta.empty()) morrer("BENCH_DB_PORT is not set");
  int dias = inteiroAmbiente("BENCH_DIAS", 30);
  int passagens = inteiroAmbiente("BENCH_PASSAGENS", 500000);
  int rodadas = inteiroAmbiente("BENCH_RODADAS", 5);

  criarBancoBench(c);
  // The walk ends at the window in progress: a little after the backlog's last window.
  Instante inicio = instanteLocal(2025, 3, 1, 0, 0, 0);
  Instante agora = inicio + std::chrono::hours(24 * dias) + std::chrono::minutes(3);
  std::fprintf(stderr, "filling %d passages over %d days...\n", passagens, dias);
  preencher(c, inicio, dias, passagens);
  // A collector that has stored everything up to now: the walk never waits.
  sqlMultiplo(c, c.nome, "REPLACE INTO progresso_coletor (id, recebido_ate, atualizado_em) VALUES (1, '" +
                             textoDataHora(agora) + "', '" + textoDataHora(agora) + "')");

  auto banco = Banco::preparar(c, LimitesPool{.maxAbertas = 5, .maxOciosas = 2});
  if (!banco) morrer(banco.error().texto);
  fs::path amostras = fs::temp_directory_path() / ("bench-sampler-" + std::to_string(getpid()));
  RelogioFixo relogio(agora);
  const ContextoAmostrador ctx({.diretorioAmostras = amostras.string()}, **banco, {.relogio = relogio});

  std::vector<double> tempoCaminhada, tempoBanco;
  int janelas = 0;
  for (int r = 0; r < rodadas; ++r) {
    // Alternating which goes first keeps the server's warm-up out of the ratio.
    auto caminhada = [&] {
      reiniciar(c, amostras);
      ConfirmacaoColetor confirmacao(kCarenciaColetorPadrao);
      return medir([&] { return executarCiclo(ctx, confirmacao); });
    };
    auto soBanco = [&] {
      reiniciar(c, amostras);
      return medir([&] { return caminhadaSoBanco(**banco, agora); });
    };
    Tomada a, b;
    if (r % 2 == 0) {
      a = caminhada();
      b = soBanco();
    } else {
      b = soBanco();
      a = caminhada();
    }
    if (a.janelas != b.janelas) morrer("the two walks differ in windows");
    janelas = a.janelas;
    tempoCaminhada.push_back(a.segundos);
    tempoBanco.push_back(b.segundos);
    std::printf("round %d: walk %.3f s, bare database %.3f s, ratio %.3f\n", r + 1, a.segundos, b.segundos,
                a.segundos / b.segundos);
  }
  double mc = mediana(tempoCaminhada), mb = mediana(tempoBanco);
  std::printf("days %d, windows %d, passages %d, rounds %d\n", dias, janelas, passagens, rodadas);
  std::printf("median walk %.3f s (%.1f us/window, %.2f us/passage)\n", mc, 1e6 * mc / janelas, 1e6 * mc / passagens);
  std::printf("median bare database %.3f s; walk / bare = %.3f\n", mb, mc / mb);

  reiniciar(c, amostras);
  banco->reset();
  apagarBancoBench(c);
  return 0;
}
