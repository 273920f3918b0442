// Today's traffic and the exports as the passage table grows: latency of
// "/api/trafego/hoje" (a full day of a fixed 30 000 passages, and today),
// "/api/trafego/dia" (any day by hour, with percentiles, classes and the
// lanes' failing windows: the same full day, and today), "/api/trafego/semana"
// (the week up to that day),
// "/api/passagens/csv" and "/api/amostras/csv" for one day, with 1 000 000 and
// then 10 000 000 passages in leituras_trafego; the per-passage export's rate
// over a month (rows per second, read by a client that keeps nothing) and the
// `web` process's memory (VmRSS, VmHWM) before and after the exports.
//
// The passages of each size go into a fresh database in time order (ids grow
// with time, as on a station): a year before yesterday at an even rate, then
// yesterday's fixed 30 000, then today's from midnight to now at the same
// hourly rate as yesterday. The day measured is yesterday, so both sizes read
// the same day's traffic and only the table's size differs.
//
// Database from BENCH_DB_HOST, BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASS;
// BENCH_PEDIDOS requests per latency figure (default 30); BENCH_TAMANHOS the
// table sizes (default "1000000 10000000").
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>

#include "bench/comum/banco_bench.h"
#include "bench/comum/medicao.h"
#include "bench/comum/trafego_bench.h"
#include "bench/comum/web_bench.h"
#include "common/configuracao.h"

using namespace estacao;
namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {

ConfiguracaoBanco config;
constexpr long long kDia = 30000;
// Each request reads a whole day: fewer untimed rounds, wider figures.
constexpr int kAquecimento = 3;
constexpr int kLargura = 9;

std::vector<std::vector<std::string>> sql(const std::string& texto) { return sqlMultiplo(config, config.nome, texto); }

void preencher(long long total) {
  auto t0 = Cronometro::now();
  long long hoje = std::stoll(sql("SELECT TIME_TO_SEC(CURTIME())")[0][0]);
  long long deHoje = std::max(1LL, kDia * hoje / 86400);
  long long ano = total - kDia - deHoje;
  inserirPassagensEmOrdem(config, ano, "TIMESTAMP(CURDATE() - INTERVAL 366 DAY)", 365LL * 86400);
  inserirPassagensEmOrdem(config, kDia, "TIMESTAMP(CURDATE() - INTERVAL 1 DAY)", 86400);
  inserirPassagensEmOrdem(config, deHoje, "TIMESTAMP(CURDATE())", std::max(1LL, hoje));
  // Lane health over the year, as a station with a troublesome loop records
  // it: every day lane 6 chatters from 10:05 to 12:20 (begin, two hourly
  // still-going, end) and lane 3 is silent from 02:00 to 05:00.
  sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro, enviado_servidor) "
      "SELECT 0, c.codigo, TIMESTAMP(CURDATE() - INTERVAL d.seq DAY) + INTERVAL c.minuto MINUTE, 1 "
      "FROM seq_0_to_366 d, (SELECT 263 AS codigo, 605 AS minuto UNION ALL SELECT 264, 665 UNION ALL SELECT 264, 725 "
      "UNION ALL SELECT 265, 740 UNION ALL SELECT 224, 120 UNION ALL SELECT 226, 300) c "
      "WHERE TIMESTAMP(CURDATE() - INTERVAL d.seq DAY) + INTERVAL c.minuto MINUTE < NOW()");
  sql("ANALYZE TABLE leituras_trafego");
  sql("ANALYZE TABLE eventos_sistema");
  std::printf("   filled %lld passages in %.1f s\n", total,
              std::chrono::duration<double>(Cronometro::now() - t0).count());
}

// A day of 15-minute window files (8 lanes each) for yesterday.
void janelasDeOntem(const fs::path& amostras) {
  janelasDoDia(config, amostras, sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 1 DAY, '%Y-%m-%d')")[0][0], 8);
}

struct Medicao {
  long long passagens;
  Figura dia, hoje, csvDia, amostrasDia, diaHoras, hojeHoras, semana;
  double linhasPorSegundo;
  long long linhasMes;
  double rssAntes, hwmAntes, rssDepois, hwmDepois;
};

Medicao medirTamanho(long long total, int pedidos) {
  Medicao m{};
  m.passagens = total;
  config = configBench("bench_trafego_" + std::to_string(getpid()) + "_" + std::to_string(total));
  criarBancoBench(config);
  oitoFaixasAtivas(config);
  std::printf("== %lld passages\n", total);
  preencher(total);

  fs::path dir = fs::temp_directory_path() / ("bench_trafego_" + std::to_string(getpid()) + "_" + std::to_string(total));
  fs::create_directories(dir / "amostras");
  janelasDeOntem(dir / "amostras");
  int porta = 20000 + (getpid() + static_cast<int>(total % 1000)) % 12000;
  pid_t web = iniciarWeb(dir, porta, config);
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_read_timeout(600, 0);
  httplib::Headers sessao = entrarNoSite(cliente, dir);

  // Reads a reply counting its lines and keeping nothing.
  auto linhas = [&](const std::string& caminho) {
    long long n = 0;
    int status = 0;
    auto r = cliente.Get(caminho.c_str(), sessao,
                         [&](const httplib::Response& res) { status = res.status; return true; },
                         [&](const char* dados, size_t tam) {
                           n += std::count(dados, dados + tam, '\n');
                           return true;
                         });
    if (!r || status != 200) morrer("request failed: " + caminho);
    return n;
  };
  std::string ontem = sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 1 DAY, '%Y-%m-%d')")[0][0];
  std::string mesInicio = sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 31 DAY, '%Y-%m-%d')")[0][0];
  std::string periodoDia = "inicio=" + ontem + "T00:00&fim=" + ontem + "T23:59";

  auto [rss0, hwm0] = memoriaDoProcesso(web);
  m.rssAntes = rss0;
  m.hwmAntes = hwm0;
  m.dia = medir(pedidos, [&] { linhas("/api/trafego/hoje?data=" + ontem); }, kAquecimento);
  imprimir("GET /api/trafego/hoje, yesterday (30 000 passages)", m.dia, kLargura);
  m.hoje = medir(pedidos, [&] { linhas("/api/trafego/hoje"); }, kAquecimento);
  imprimir("GET /api/trafego/hoje, today so far", m.hoje, kLargura);
  m.diaHoras = medir(pedidos, [&] { linhas("/api/trafego/dia?data=" + ontem); }, kAquecimento);
  imprimir("GET /api/trafego/dia, yesterday by hour (30 000 passages)", m.diaHoras, kLargura);
  m.hojeHoras = medir(pedidos, [&] { linhas("/api/trafego/dia"); }, kAquecimento);
  imprimir("GET /api/trafego/dia, today so far", m.hojeHoras, kLargura);
  m.semana = medir(pedidos, [&] { linhas("/api/trafego/semana?fim=" + ontem); }, kAquecimento);
  imprimir("GET /api/trafego/semana, the week to yesterday", m.semana, kLargura);
  m.csvDia = medir(pedidos, [&] {
    if (linhas("/api/passagens/csv?" + periodoDia) != kDia + 1) morrer("day export: wrong line count");
  }, kAquecimento);
  imprimir("GET /api/passagens/csv, yesterday (30 000 lines)", m.csvDia, kLargura);
  m.amostrasDia = medir(pedidos, [&] {
    if (linhas("/api/amostras/csv?" + periodoDia) != 96 * 8 + 1) morrer("window export: wrong line count");
  }, kAquecimento);
  imprimir("GET /api/amostras/csv, yesterday (96 windows x 8 lanes)", m.amostrasDia, kLargura);

  auto t0 = Cronometro::now();
  m.linhasMes = linhas("/api/passagens/csv?inicio=" + mesInicio + "T00:00&fim=" + ontem + "T23:59") - 1;
  double s = std::chrono::duration<double>(Cronometro::now() - t0).count();
  m.linhasPorSegundo = static_cast<double>(m.linhasMes) / s;
  auto [rss1, hwm1] = memoriaDoProcesso(web);
  m.rssDepois = rss1;
  m.hwmDepois = hwm1;
  std::printf("   passages CSV, 31 days: %lld lines in %.2f s = %.0f lines/s\n", m.linhasMes, s, m.linhasPorSegundo);
  std::printf("   web memory: before exports VmRSS %.1f MB VmHWM %.1f MB; after the month VmRSS %.1f MB VmHWM %.1f MB\n",
              m.rssAntes, m.hwmAntes, m.rssDepois, m.hwmDepois);
  std::printf("   EXPLAIN day read through the date index (/api/trafego/hoje before): ");
  for (const auto& l : sql("EXPLAIN SELECT id, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, "
                           "TIME_TO_SEC(data_hora_registro) FROM leituras_trafego WHERE data_hora_registro BETWEEN '" +
                           ontem + " 00:00:00' AND '" + ontem + " 23:59:59' AND numero_faixa BETWEEN 1 AND 8")) {
    std::printf("type=%s key=%s rows=%s\n", l[3].c_str(), l[5].c_str(), l[8].c_str());
  }
  const std::string dentro = "data_hora_registro BETWEEN '" + ontem + " 00:00:00' AND '" + ontem + " 23:59:59'";
  std::printf("   EXPLAIN day's extent in ids: ");
  for (const auto& l : sql("EXPLAIN SELECT MIN(id), MAX(id) FROM leituras_trafego WHERE " + dentro)) {
    std::printf("type=%s key=%s rows=%s extra=%s\n", l[3].c_str(), l[5].c_str(), l[8].c_str(), l[9].c_str());
  }
  auto extensao = sql("SELECT MIN(id), MAX(id) FROM leituras_trafego WHERE " + dentro);
  std::printf("   EXPLAIN day read along the primary key: ");
  for (const auto& l : sql("EXPLAIN SELECT id FROM leituras_trafego FORCE INDEX (PRIMARY) WHERE id BETWEEN " +
                           extensao[0][0] + " AND " + extensao[0][1] + " AND " + dentro)) {
    std::printf("type=%s key=%s rows=%s\n", l[3].c_str(), l[5].c_str(), l[8].c_str());
  }
  std::printf("   EXPLAIN health events of the day: ");
  for (const auto& l : sql("EXPLAIN SELECT codigo_evento, data_hora_registro FROM eventos_sistema WHERE codigo_evento "
                           "BETWEEN 200 AND 295 AND data_hora_registro >= '" + ontem + " 00:00:00' AND "
                           "data_hora_registro < '" + ontem + " 23:59:59' ORDER BY data_hora_registro, id")) {
    std::printf("type=%s key=%s rows=%s\n", l[3].c_str(), l[5].c_str(), l[8].c_str());
  }
  std::printf("   EXPLAIN week count: ");
  for (const auto& l : sql("EXPLAIN SELECT numero_faixa, TIMESTAMPDIFF(MINUTE, '" + ontem + "', data_hora_registro) AS minuto, "
                           "COUNT(*) FROM leituras_trafego FORCE INDEX (idx_leituras_faixa) WHERE numero_faixa IN "
                           "(1, 2, 3, 4, 5, 6, 7, 8) AND data_hora_registro >= '" + ontem + "' - INTERVAL 6 DAY AND "
                           "data_hora_registro < '" + ontem + "' + INTERVAL 1 DAY GROUP BY numero_faixa, minuto")) {
    std::printf("type=%s key=%s rows=%s extra=%s\n", l[3].c_str(), l[5].c_str(), l[8].c_str(), l[9].c_str());
  }
  std::fflush(stdout);

  kill(web, SIGKILL);
  waitpid(web, nullptr, 0);
  apagarBancoBench(config);
  fs::remove_all(dir);
  return m;
}

}  // namespace

int main() {
  const int pedidos = std::stoi(lerVariavelOu("BENCH_PEDIDOS", "30"));
  std::vector<long long> tamanhos;
  std::istringstream t(lerVariavelOu("BENCH_TAMANHOS", "1000000 10000000"));
  for (long long n; t >> n;) tamanhos.push_back(n);
  std::vector<Medicao> ms;
  for (long long n : tamanhos) ms.push_back(medirTamanho(n, pedidos));
  if (ms.size() >= 2) {
    const Medicao &a = ms.front(), &b = ms.back();
    std::printf("ratio %lld / %lld (medians): trafego/hoje day %.2f, today %.2f, passages CSV day %.2f, windows CSV day %.2f\n",
                b.passagens, a.passagens, b.dia.mediana / a.dia.mediana, b.hoje.mediana / a.hoje.mediana,
                b.csvDia.mediana / a.csvDia.mediana, b.amostrasDia.mediana / a.amostrasDia.mediana);
    std::printf("ratio %lld / %lld (medians): trafego/dia day %.2f, today %.2f, trafego/semana %.2f\n", b.passagens,
                a.passagens, b.diaHoras.mediana / a.diaHoras.mediana, b.hojeHoras.mediana / a.hojeHoras.mediana,
                b.semana.mediana / a.semana.mediana);
  }
  return 0;
}
