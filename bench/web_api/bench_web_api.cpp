// Latency of "/api/metrics/passagem" with 10 000 and with BENCH_PASSAGENS_MAX
// (default 1 000 000) passages of realistic traffic in leituras_trafego, and of "/api/amostras/busca" on page 1 and page 1000 of
// a year of 15-minute windows, through the real `web` program on loopback.
//
// Beside the HTTP figures it times the grouped newest-passage query alone,
// shows the server's plan for it (EXPLAIN), and times the same answer asked
// lane by lane (ORDER BY data_hora_registro DESC LIMIT 1), for comparison.
//
// Database from BENCH_DB_HOST, BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASS;
// BENCH_PEDIDOS requests per figure (default 200); BENCH_PASSAGENS_MAX the
// larger table size (default 1000000; the smaller is 10000).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>

#include "bench/comum/banco_bench.h"
#include "bench/comum/medicao.h"
#include "bench/comum/web_bench.h"
#include "common/banco.h"
#include "common/configuracao.h"
#include "tools/trafego.h"

using namespace estacao;
namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {

ConfiguracaoBanco config;

// Runs ';'-separated statements in the benchmark's database; returns the rows
// of the last result as text.
std::vector<std::vector<std::string>> sql(const std::string& texto) { return sqlMultiplo(config, config.nome, texto); }

// A busy eight-lane site's day: vehicles per minute (190 000 a day), shaped by
// the simulator's daily volume curve, in table perfil_bench.
long long criarPerfil() {
  constexpr double kPorDia = 190000;
  std::vector<double> pesos;
  double soma = 0;
  for (int m = 0; m < 1440; ++m) soma += pesos.emplace_back(fatorHorario((m + 0.5) / 60.0));
  std::string valores;
  for (int m = 0; m < 1440; ++m) {
    long long q = std::max(1LL, std::llround(kPorDia * pesos[m] / soma));
    valores += (m ? ",(" : "(") + std::to_string(m) + "," + std::to_string(q) + ")";
  }
  sql("CREATE TABLE perfil_bench (minuto SMALLINT NOT NULL PRIMARY KEY, quantidade INT NOT NULL); "
      "INSERT INTO perfil_bench VALUES " + valores);
  return std::stoll(sql("SELECT SUM(quantidade) FROM perfil_bench")[0][0]);
}

// Times of the vehicles of the day `dias` days before `hoje`, before `fim`.
std::string horariosDoDia(const std::string& hoje, long long dias, const std::string& fim) {
  return "SELECT TIMESTAMP('" + hoje + "') - INTERVAL " + std::to_string(dias) +
         " DAY + INTERVAL p.minuto MINUTE + INTERVAL FLOOR((s.seq - 1) * 60 / p.quantidade) SECOND AS t "
         "FROM perfil_bench p JOIN seq_1_to_1000 s ON s.seq <= p.quantidade "
         "HAVING t < '" + fim + "'";
}

// Exactly `total` passages of realistic traffic ending a minute ago: the
// newest vehicles of the daily profile, all eight lanes (and a few on lanes 0
// and 9, which the site leaves out), consolidated. They are inserted in time
// order, one day a statement, as the collector stores them, so every index
// grows at its end and the fill does not wait on random page reads.
void preencherPassagens(long long total, long long porDia) {
  sql("TRUNCATE TABLE leituras_trafego");
  auto agora = sql("SELECT CURDATE(), NOW() - INTERVAL 1 MINUTE")[0];
  const std::string hoje = agora[0], fim = agora[1];
  long long deHoje = std::stoll(sql("SELECT COUNT(*) FROM (" + horariosDoDia(hoje, 0, fim) + ") x")[0][0]);
  std::vector<std::pair<long long, long long>> dias;  // days back, vehicles taken (the newest)
  for (long long d = 0, falta = total; falta > 0; ++d) {
    long long n = std::min(falta, d == 0 ? deHoje : porDia);
    if (n > 0) dias.emplace_back(d, n);
    falta -= n;
  }
  for (auto it = dias.rbegin(); it != dias.rend(); ++it) {
    sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
        "tempo_ocupacao_ms, data_hora_registro, consolidado) "
        "SELECT FLOOR(RAND() * 65536), IF(RAND() < 0.01, 9 * FLOOR(RAND() * 2), 1 + FLOOR(RAND() * 8)), "
        "ROUND(14400 / (45 + RAND() * 75)), IF(RAND() < 0.1, 2 + FLOOR(RAND() * 8), 2), "
        "ROUND((3.5 + RAND() * 2 + IF(RAND() < 0.1, RAND() * 15, 0)) * 3600 / (45 + RAND() * 75)), t, 1 "
        "FROM (" + horariosDoDia(hoje, it->first, fim) + " ORDER BY t DESC LIMIT " + std::to_string(it->second) +
        ") x ORDER BY t");
  }
  sql("ANALYZE TABLE leituras_trafego");
  auto v = sql("SELECT COUNT(*), SUM(numero_faixa BETWEEN 1 AND 8), COUNT(DISTINCT numero_faixa), "
               "MIN(data_hora_registro), MAX(data_hora_registro) FROM leituras_trafego")[0];
  std::printf("   %s rows (%s on lanes 1 to 8, %s lanes), %s to %s\n", v[0].c_str(), v[1].c_str(), v[2].c_str(),
              v[3].c_str(), v[4].c_str());
}

}  // namespace

int main() {
  config = configBench("bench_web_api_" + std::to_string(getpid()));
  const int pedidos = std::stoi(lerVariavelOu("BENCH_PEDIDOS", "200"));

  criarBancoBench(config);
  sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (1,1),(2,1),(3,1),(4,1),(5,1),(6,1),(7,0),(8,1)");

  fs::path dir = fs::temp_directory_path() / ("bench_web_api_" + std::to_string(getpid()));
  int porta = 20000 + getpid() % 20000;
  pid_t web = iniciarWeb(dir, porta, config);
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_read_timeout(60, 0);
  httplib::Headers sessao = entrarNoSite(cliente, dir);

  auto pedir = [&](const std::string& caminho) { pedirOk(cliente, sessao, caminho); };

  auto banco = Banco::preparar(config);
  if (!banco) morrer(banco.error().texto);
  const std::string agrupada =
      "SELECT numero_faixa, MAX(data_hora_registro) FROM leituras_trafego "
      "WHERE numero_faixa BETWEEN 1 AND 8 GROUP BY numero_faixa";
  auto consultaAgrupada = [&] {
    if (!(*banco)->consultar(agrupada, {}, [](const Linha&) {})) morrer("grouped query failed");
  };
  auto consultaPorFaixa = [&] {
    for (long long f = 1; f <= 8; ++f) {
      if (!(*banco)->consultarLinha("SELECT data_hora_registro FROM leituras_trafego WHERE numero_faixa = ? "
                                    "ORDER BY data_hora_registro DESC LIMIT 1", {f})) {
        morrer("per-lane query failed");
      }
    }
  };

  std::vector<std::pair<long long, Figura>> http;
  const long long maior = std::stoll(lerVariavelOu("BENCH_PASSAGENS_MAX", "1000000"));
  const long long porDia = criarPerfil();
  for (long long n : {10000LL, maior}) {
    auto t0 = Cronometro::now();
    preencherPassagens(n, porDia);
    std::printf("== leituras_trafego: %lld passages (filled in %.1f s)\n", n,
                std::chrono::duration<double>(Cronometro::now() - t0).count());
    for (const auto& linha : sql("EXPLAIN " + agrupada)) {
      std::printf("   EXPLAIN: type=%s key=%s rows=%s extra=%s\n", linha[3].c_str(), linha[5].c_str(), linha[8].c_str(),
                  linha[9].c_str());
    }
    Figura f = medir(pedidos, [&] { pedir("/api/metrics/passagem"); });
    imprimir("GET /api/metrics/passagem", f);
    imprimir("grouped query alone (through the pool)", medir(pedidos, consultaAgrupada));
    imprimir("per-lane ORDER BY ... DESC LIMIT 1, 8 queries", medir(pedidos, consultaPorFaixa));
    http.emplace_back(n, f);
  }
  std::printf("ratio %lld / 10000 (median): %.2f\n\n", maior, http[1].second.mediana / http[0].second.mediana);

  // A year of 15-minute windows ending now.
  sql("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela, enviado_servidor) "
      "SELECT CONCAT(DATE_FORMAT(j, '%Y%m%d_%H%i'), '.json'), j, seq % 2 FROM "
      "(SELECT seq, TIMESTAMP(CURDATE()) - INTERVAL (seq * 15) MINUTE AS j FROM seq_0_to_35039) AS t;"
      "ANALYZE TABLE amostras_geradas");
  std::string ano = "/api/amostras/busca?inicio=" +
                    sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 366 DAY, '%Y-%m-%dT00:00')")[0][0] +
                    "&fim=" + sql("SELECT DATE_FORMAT(CURDATE(), '%Y-%m-%dT23:59')")[0][0];
  std::printf("== amostras_geradas: %s windows, period of one year\n", sql("SELECT COUNT(*) FROM amostras_geradas")[0][0].c_str());
  Figura p1 = medir(pedidos, [&] { pedir(ano + "&pagina=1"); });
  Figura p1000 = medir(pedidos, [&] { pedir(ano + "&pagina=1000"); });
  imprimir("GET /api/amostras/busca page 1", p1);
  imprimir("GET /api/amostras/busca page 1000", p1000);
  std::printf("ratio page 1000 / page 1 (median): %.2f\n", p1000.mediana / p1.mediana);

  kill(web, SIGKILL);
  waitpid(web, nullptr, 0);
  banco->reset();
  apagarBancoBench(config);
  fs::remove_all(dir);
  return 0;
}
