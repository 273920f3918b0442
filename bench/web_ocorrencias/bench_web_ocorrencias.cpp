// Latency of the events page's APIs ("/api/ocorrencias/busca",
// "/api/ocorrencias/tipos") and of "/api/envio/saude" through the real `web`
// program on loopback, with 100 000 and then 1 000 000 events over the last
// year; beside them, the uploader's count of undelivered events through the
// pool, and the server's plan (EXPLAIN) for the filtered search.
//
// Database from BENCH_DB_HOST, BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASS;
// BENCH_PEDIDOS requests per figure (default 200); BENCH_EVENTOS_MAX the
// larger table size (default 1000000; the smaller is 100000).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

using namespace estacao;
namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {

ConfiguracaoBanco config;

// Runs ';'-separated statements in the benchmark's database; returns the rows
// of the last result as text.
std::vector<std::vector<std::string>> sql(const std::string& texto) { return sqlMultiplo(config, config.nome, texto); }

// Events up to `total`, spread over the last 365 days: codes 2 to 9 of the
// base board in turn, one in a hundred of code 9 (a rare kind), the newest
// 50 undelivered and the rest delivered.
void preencherEventos(long long total) {
  long long atual = std::stoll(sql("SELECT COUNT(*) FROM eventos_sistema")[0][0]);
  const long long bloco = 100000;
  while (atual < total) {
    long long n = std::min(bloco, total - atual);
    sql("INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro, enviado_servidor) "
        "SELECT seq % 65536, IF(seq % 100 = 0, 9, 2 + seq % 7), "
        "NOW() - INTERVAL 1 MINUTE - INTERVAL ((seq * 7919) % (365 * 86400)) SECOND, 1 "
        "FROM seq_" + std::to_string(atual + 1) + "_to_" + std::to_string(atual + n));
    atual += n;
  }
  sql("UPDATE eventos_sistema SET enviado_servidor = 0 ORDER BY data_hora_registro DESC LIMIT 50");
  sql("ANALYZE TABLE eventos_sistema");
}

}  // namespace

int main() {
  config = configBench("bench_web_ocorrencias_" + std::to_string(getpid()));
  const int pedidos = std::stoi(lerVariavelOu("BENCH_PEDIDOS", "200"));
  criarBancoBench(config);
  sql("INSERT INTO saude_envio (tarefa, intervalo_segundos, ultimo_sucesso, ultima_falha, erro, falhou, pendentes, "
      "atualizado_em) VALUES ('status', 60, NOW(), NULL, NULL, 0, 0, NOW()), "
      "('eventos', 120, NOW(), NOW(), 'API retornou erro 500: x', 1, 50, NOW()), "
      "('amostras', 300, NOW(), NULL, NULL, 0, 0, NOW())");

  fs::path dir = fs::temp_directory_path() / ("bench_web_ocorrencias_" + std::to_string(getpid()));
  int porta = 20000 + getpid() % 20000;
  pid_t web = iniciarWeb(dir, porta, config);
  httplib::Client cliente("127.0.0.1", porta);
  cliente.set_read_timeout(60, 0);
  httplib::Headers sessao = entrarNoSite(cliente, dir);
  auto pedir = [&](const std::string& caminho) { pedirOk(cliente, sessao, caminho); };

  auto banco = Banco::preparar(config);
  if (!banco) morrer(banco.error().texto);
  auto contarPendentes = [&] {
    if (!(*banco)->consultarLinha("SELECT COUNT(*) FROM eventos_sistema e INNER JOIN dicionario_eventos d "
                                  "ON e.codigo_evento = d.codigo WHERE e.enviado_servidor = 0")) {
      morrer("count failed");
    }
  };

  std::string ano = "/api/ocorrencias/busca?inicio=" +
                    sql("SELECT DATE_FORMAT(CURDATE() - INTERVAL 366 DAY, '%Y-%m-%dT00:00')")[0][0] +
                    "&fim=" + sql("SELECT DATE_FORMAT(CURDATE(), '%Y-%m-%dT23:59')")[0][0];
  const long long maior = std::stoll(lerVariavelOu("BENCH_EVENTOS_MAX", "1000000"));
  std::vector<double> pagina1;
  for (long long n : {100000LL, maior}) {
    preencherEventos(n);
    std::printf("== eventos_sistema: %lld events over one year\n", n);
    for (const auto& linha : sql("EXPLAIN SELECT e.id FROM eventos_sistema e LEFT JOIN dicionario_eventos d "
                                 "ON d.codigo = e.codigo_evento WHERE e.data_hora_registro BETWEEN "
                                 "CURDATE() - INTERVAL 366 DAY AND NOW() AND (9 < 0 OR e.codigo_evento = 9) "
                                 "AND (-1 < 0 OR e.enviado_servidor = -1) "
                                 "ORDER BY e.data_hora_registro DESC, e.id DESC LIMIT 11")) {
      std::printf("   EXPLAIN (code 9): table=%s type=%s key=%s rows=%s extra=%s\n", linha[2].c_str(), linha[3].c_str(),
                  linha[5].c_str(), linha[8].c_str(), linha[9].c_str());
    }
    Figura p1 = medir(pedidos, [&] { pedir(ano + "&pagina=1"); });
    pagina1.push_back(p1.mediana);
    imprimir("busca, one year, page 1", p1);
    imprimir("busca, one year, page 100", medir(pedidos, [&] { pedir(ano + "&pagina=100"); }));
    imprimir("busca, one year, code 9 (1 %), page 1", medir(pedidos, [&] { pedir(ano + "&codigo=9&pagina=1"); }));
    imprimir("busca, one year, code 1 (none in the year), page 1",
             medir(pedidos, [&] { pedir(ano + "&codigo=1&pagina=1"); }));
    imprimir("busca, one year, pending (50), page 1", medir(pedidos, [&] { pedir(ano + "&entrega=pendente&pagina=1"); }));
    imprimir("busca, one year, code 9 and pending, page 1",
             medir(pedidos, [&] { pedir(ano + "&codigo=9&entrega=pendente&pagina=1"); }));
    imprimir("tipos", medir(pedidos, [&] { pedir("/api/ocorrencias/tipos"); }));
    imprimir("envio/saude", medir(pedidos, [&] { pedir("/api/envio/saude"); }));
    imprimir("uploader: count of undelivered events (pool)", medir(pedidos, contarPendentes));
  }
  std::printf("ratio page 1, %lld / 100000 (median): %.2f\n", maior, pagina1[1] / pagina1[0]);

  kill(web, SIGKILL);
  waitpid(web, nullptr, 0);
  banco->reset();
  apagarBancoBench(config);
  fs::remove_all(dir);
  return 0;
}
