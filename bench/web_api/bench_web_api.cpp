// Latency of "/api/metrics/passagem" with 10 000 and with 1 000 000 passages
// in leituras_trafego, and of "/api/amostras/busca" on page 1 and page 1000 of
// a year of 15-minute windows, through the real `web` program on loopback.
//
// Beside the HTTP figures it times the grouped newest-passage query alone,
// shows the server's plan for it (EXPLAIN), and times the same answer asked
// lane by lane (ORDER BY data_hora_registro DESC LIMIT 1), for comparison.
//
// Database from BENCH_DB_HOST, BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASS;
// BENCH_PEDIDOS requests per figure (default 200); BENCH_PASSAGENS_MAX the
// larger table size (default 1000000; the smaller is 10000).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/comum/banco_bench.h"
#include "common/banco.h"
#include "common/configuracao.h"

extern char** environ;
namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {

ConfiguracaoBanco config;

// Runs ';'-separated statements in the benchmark's database; returns the rows
// of the last result as text.
std::vector<std::vector<std::string>> sql(const std::string& texto) { return sqlMultiplo(config, config.nome, texto); }

struct Figura {
  double mediana, p95;
};

Figura medir(int vezes, const std::function<void()>& f) {
  for (int i = 0; i < 5; ++i) f();  // warm caches and connections
  std::vector<double> ms;
  for (int i = 0; i < vezes; ++i) {
    auto t0 = Cronometro::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Cronometro::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)]};
}

void imprimir(const std::string& nome, Figura f) {
  std::printf("%-58s median %8.3f ms   p95 %8.3f ms\n", nome.c_str(), f.mediana, f.p95);
  std::fflush(stdout);
}

// Passages up to `total`, spread over the last 365 days on lanes 1 to 8
// (and a few on lane 0 and 9), inserted in blocks from the server's sequences.
void preencherPassagens(long long total) {
  long long atual = std::stoll(sql("SELECT COUNT(*) FROM leituras_trafego")[0][0]);
  const long long bloco = 100000;
  while (atual < total) {
    long long n = std::min(bloco, total - atual);
    sql("INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
        "tempo_ocupacao_ms, data_hora_registro, consolidado) "
        "SELECT seq % 65536, IF(seq % 97 = 0, seq % 10, 1 + seq % 8), 80 + seq % 400, 2 + seq % 4, 150 + seq % 900, "
        "NOW() - INTERVAL 1 MINUTE - INTERVAL ((seq * 7919) % (365 * 86400)) SECOND, 1 "
        "FROM seq_" + std::to_string(atual + 1) + "_to_" + std::to_string(atual + n));
    atual += n;
  }
  sql("ANALYZE TABLE leituras_trafego");
}

pid_t iniciarWeb(const fs::path& dir, int porta) {
  fs::create_directories(dir);
  fs::create_directory_symlink(std::string(ESTACAO_FONTE) + "/templates", dir / "templates");
  fs::create_directory_symlink(std::string(ESTACAO_FONTE) + "/static", dir / "static");
  setenv("DB_HOST", config.host.c_str(), 1);
  setenv("DB_PORT", config.porta.c_str(), 1);
  setenv("DB_USER", config.usuario.c_str(), 1);
  setenv("DB_PASS", config.senha.c_str(), 1);
  setenv("DB_NAME", config.nome.c_str(), 1);
  setenv("API_PORT", std::to_string(porta).c_str(), 1);
  setenv("ADMIN_PASSWORD", "Bench123", 1);
  setenv("AMOSTRAS_PATH", (dir / "amostras").c_str(), 1);
  std::string programa = std::string(ESTACAO_BINARIOS) + "/web";
  std::string log = (dir / "web.log").string();
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (chdir(dir.c_str()) != 0) morrer("chdir");
  char* argv[] = {programa.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv, environ) != 0) morrer("cannot start " + programa);
  posix_spawn_file_actions_destroy(&acoes);
  return pid;
}

}  // namespace

int main() {
  config = configBench("bench_web_api_" + std::to_string(getpid()));
  const int pedidos = std::stoi(lerVariavelOu("BENCH_PEDIDOS", "200"));

  criarBancoBench(config);
  sql("INSERT INTO faixas_configuracao (numero_faixa, esta_ativa) VALUES (1,1),(2,1),(3,1),(4,1),(5,1),(6,1),(7,0),(8,1)");

  fs::path dir = fs::temp_directory_path() / ("bench_web_api_" + std::to_string(getpid()));
  int porta = 20000 + getpid() % 20000;
  pid_t web = iniciarWeb(dir, porta);
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_read_timeout(60, 0);
  bool pronto = false;
  for (int i = 0; i < 200 && !pronto; ++i) {
    if (cliente.Get("/static/")) pronto = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!pronto) morrer("web did not start; see " + (dir / "web.log").string());
  auto login = cliente.Post("/login", "username=admin&password=Bench123", "application/x-www-form-urlencoded");
  std::string cookie = login ? login->get_header_value("Set-Cookie") : "";
  if (cookie.rfind("iot_session=", 0) != 0) morrer("login failed");
  httplib::Headers sessao = {{"Cookie", cookie.substr(0, cookie.find(';'))}};

  auto pedir = [&](const std::string& caminho) {
    auto r = cliente.Get(caminho.c_str(), sessao);
    if (!r || r->status != 200) morrer("request failed: " + caminho);
  };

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
  for (long long n : {10000LL, maior}) {
    preencherPassagens(n);
    std::printf("== leituras_trafego: %lld passages\n", n);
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
