// A month of exports in the pt-BR spreadsheet format, as the real `web`
// streams them: the per-passage export of the last 31 days (lines per
// second, read by a client that keeps nothing), the same month in the
// standard CSV for comparison, and the per-window export of the month (96
// window files a day holding 6 of the 8 active lanes, so the other 2 come out
// as rows of zeros); the `web` process's memory (VmRSS, VmHWM) after each.
//
// The passages of each size go into a fresh database in time order (ids grow
// with time, as on a station), spread evenly over the 366 days before today;
// a size of 1 000 000 gives about 85 000 passages in the month, 10 000 000
// about 850 000.
//
// Database from BENCH_DB_HOST, BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASS;
// BENCH_TAMANHOS the table sizes (default "1000000 10000000").
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>

#include "bench/comum/banco_bench.h"
#include "bench/comum/trafego_bench.h"
#include "bench/comum/web_bench.h"
#include "common/configuracao.h"

using namespace estacao;
namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {

ConfiguracaoBanco config;

std::vector<std::vector<std::string>> sql(const std::string& texto) { return sqlMultiplo(config, config.nome, texto); }

void preencher(long long n) {
  auto t0 = Cronometro::now();
  inserirPassagensEmOrdem(config, n, "TIMESTAMP(CURDATE() - INTERVAL 366 DAY)", 366LL * 86400);
  sql("ANALYZE TABLE leituras_trafego");
  std::printf("   filled %lld passages in %.1f s\n", n, std::chrono::duration<double>(Cronometro::now() - t0).count());
}

// 31 days of 15-minute window files before today, lanes 1 to 6 in each.
long long janelasDoMes(const fs::path& amostras) {
  for (int d = 31; d >= 1; --d) {
    janelasDoDia(config, amostras,
                 sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL " + std::to_string(d) + " DAY, '%Y-%m-%d')")[0][0], 6);
  }
  return 31 * 96;
}

void medirTamanho(long long total) {
  config = configBench("bench_planilha_" + std::to_string(getpid()) + "_" + std::to_string(total));
  criarBancoBench(config);
  // Eight active lanes; the window files hold lanes 1 to 6, so 7 and 8 come
  // out as rows of zeros.
  oitoFaixasAtivas(config);
  std::printf("== %lld passages\n", total);
  preencher(total);
  fs::path dir = fs::temp_directory_path() / ("bench_planilha_" + std::to_string(getpid()) + "_" + std::to_string(total));
  fs::create_directories(dir / "amostras");
  long long janelas = janelasDoMes(dir / "amostras");
  int porta = 20000 + (getpid() + static_cast<int>(total % 1000)) % 12000;
  pid_t web = iniciarWeb(dir, porta, config);
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_read_timeout(600, 0);
  httplib::Headers sessao = entrarNoSite(cliente, dir);

  // Reads a reply counting its lines and bytes, keeping nothing.
  auto ler = [&](const std::string& caminho, long long& bytes) {
    long long n = 0;
    int status = 0;
    bytes = 0;
    auto r = cliente.Get(caminho.c_str(), sessao, [&](const httplib::Response& res) { status = res.status; return true; },
                         [&](const char* dados, size_t tam) {
                           n += std::count(dados, dados + tam, '\n');
                           bytes += static_cast<long long>(tam);
                           return true;
                         });
    if (!r || status != 200) morrer("request failed: " + caminho);
    return n;
  };
  std::string ontem = sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 1 DAY, '%Y-%m-%d')")[0][0];
  std::string inicio = sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 31 DAY, '%Y-%m-%d')")[0][0];
  std::string periodo = "inicio=" + inicio + "T00:00&fim=" + ontem + "T23:59";

  auto [rss0, hwm0] = memoriaDoProcesso(web);
  std::printf("   web memory at rest: VmRSS %.1f MB VmHWM %.1f MB\n", rss0, hwm0);
  auto vez = [&](const char* nome, const std::string& caminho) {
    long long bytes = 0;
    auto t0 = Cronometro::now();
    long long linhas = ler(caminho, bytes) - 1;
    double s = std::chrono::duration<double>(Cronometro::now() - t0).count();
    auto [rss, hwm] = memoriaDoProcesso(web);
    std::printf("   %-34s %9lld lines %7.1f MB in %6.2f s = %8.0f lines/s; web VmRSS %.1f MB VmHWM %.1f MB\n", nome, linhas,
                static_cast<double>(bytes) / 1e6, s, static_cast<double>(linhas) / s, rss, hwm);
    std::fflush(stdout);
  };
  // Warm the month's pages once (the first read of a cold range measures the disk, not the export).
  long long descartados = 0;
  ler("/api/passagens/csv?" + periodo, descartados);
  vez("passages, pt-BR spreadsheet", "/api/passagens/planilha?" + periodo);
  vez("passages, standard CSV", "/api/passagens/csv?" + periodo);
  vez("passages, pt-BR spreadsheet again", "/api/passagens/planilha?" + periodo);
  vez(("windows, pt-BR (" + std::to_string(janelas) + " files)").c_str(), "/api/amostras/planilha?" + periodo);

  kill(web, SIGKILL);
  waitpid(web, nullptr, 0);
  apagarBancoBench(config);
  fs::remove_all(dir);
}

}  // namespace

int main() {
  std::vector<long long> tamanhos;
  std::istringstream t(lerVariavelOu("BENCH_TAMANHOS", "1000000 10000000"));
  for (long long n; t >> n;) tamanhos.push_back(n);
  for (long long n : tamanhos) medirTamanho(n);
  return 0;
}
