// Drains a backlog of undelivered events and sample files through the
// uploader's own jobs, run back to back (the schedule would spread them over
// hours), and reports time, processor time and resident memory of the drain.
//
// Environment: DB_HOST, DB_PORT, DB_USER, DB_PASS, DB_NAME (schema and a
// `networks` row naming the peer already loaded), BENCH_AMOSTRAS_DIR (an empty
// directory), BENCH_EVENTOS (10000), BENCH_AMOSTRAS (1000).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/banco.h"
#include "common/configuracao.h"
#include "common/opcoes_comuns.h"
#include "common/json_texto.h"
#include "uploader/contexto.h"
#include "uploader/diario.h"
#include "uploader/sincronizacao.h"

using namespace estacao;

namespace {

long campoKb(const char* arquivo, const char* nome) {
  std::ifstream f(arquivo);
  std::string linha;
  while (std::getline(f, linha)) {
    if (linha.rfind(nome, 0) == 0) return std::stol(linha.substr(std::string(nome).size()));
  }
  return -1;
}

double cpuSegundos() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Resets the peak resident size, so VmHWM covers only what follows.
void zerarPico() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A sample file with eight lanes, as the sampler writes it.
std::string amostraOitoFaixas(int n) {
  Json j = Json::object();
  j["id"] = 1;
  j["data_amostra"] = "2025-03-05T10:00:00-03:00";
  j["data_envio_amostra"] = "2025-03-05T10:15:00.123456789-03:00";
  j["tempo_amostra"] = 15;
  j["registros"] = Json::array();
  for (int f = 1; f <= 8; ++f) {
    Json r = Json::object();
    r["id_faixa"] = f;
    r["categorias"] = Json::array({n % 7, 12, 3, 1, 0, 0, 0, 0, 0, 0});
    r["velocidades"] = Json::array({0, 2, 5, 7, 3, 1, 0, 0, 0, 0});
    r["velocidade_media"] = 72;
    r["comprimento_medio"] = 480;
    r["gap_medio"] = 0;
    r["ocupacao_media"] = 0;
    j["registros"].push_back(r);
  }
  return textoJSONIndentado(j);
}

long long pendentes(Banco& b, const char* tabela) {
  auto l = b.consultarLinha(std::string("SELECT COUNT(*) FROM ") + tabela + " WHERE enviado_servidor = 0");
  return l && *l ? (*l)->inteiro64(0).value_or(-1) : -1;
}

struct Medida {
  double segundos, cpu;
  long picoKb;
  int rodadas;
};

template <class F>
Medida drenar(Banco& b, const ContextoUploader& ctx, const char* tabela, F job) {
  zerarPico();
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpuSegundos();
  int rodadas = 0;
  while (pendentes(b, tabela) > 0) {
    job(ctx);
    ++rodadas;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return Medida{s, cpuSegundos() - c0, campoKb("/proc/self/status", "VmHWM:"), rodadas};
}

}  // namespace

int main() {
  int nEventos = std::stoi(lerVariavelOu("BENCH_EVENTOS", "10000"));
  int nAmostras = std::stoi(lerVariavelOu("BENCH_AMOSTRAS", "1000"));
  std::string dir = lerVariavel("BENCH_AMOSTRAS_DIR");
  auto banco = Banco::preparar(lerConfiguracaoBanco(*lerOpcoes(opcoes::kOpcoesBanco, lerVariavel)), LimitesPool{5, 2, std::chrono::seconds(300)});
  if (!banco || !(*banco)->testar()) {
    std::fprintf(stderr, "banco inacessível\n");
    return 1;
  }
  Banco& b = **banco;

  // Backlog: events of the nine base-board codes, one sample file per row.
  for (int i = 0; i < nEventos; i += 500) {
    std::string sql = "INSERT INTO eventos_sistema (id_mensagem, codigo_evento) VALUES ";
    Parametros p;
    for (int k = i; k < std::min(nEventos, i + 500); ++k) {
      sql += k == i ? "(?, ?)" : ",(?, ?)";
      p.emplace_back(static_cast<long long>(k % 65536));
      p.emplace_back(static_cast<long long>(1 + k % 9));
    }
    if (!b.executar(sql, p)) return 1;
  }
  size_t bytesAmostras = 0;
  for (int i = 0; i < nAmostras; ++i) {
    std::string nome = "2025-03-" + std::to_string(10 + i / 96) + "/" + std::to_string(100000 + i) + ".json";
    std::filesystem::create_directories((std::filesystem::path(dir) / nome).parent_path());
    std::string conteudo = amostraOitoFaixas(i);
    bytesAmostras += conteudo.size();
    std::ofstream(std::filesystem::path(dir) / nome, std::ios::binary) << conteudo;
    if (!b.executar("INSERT INTO amostras_geradas (nome_arquivo, data_hora_janela) VALUES (?, '2025-03-05 10:00:00')",
                    {nome}))
      return 1;
  }

  // The delivery journal as the program keeps it: one flushed line per
  // accepted item, beside the samples (on the same disk as the station's spool).
  DiarioEntregas diario(std::filesystem::path(dir) / ".." / "uploader.diario");
  const ContextoUploader ctx({.chaveAPI = "chave-bench", .diretorioAmostras = dir}, b, {}, &diario);
  long rssAntes = campoKb("/proc/self/status", "VmRSS:");
  Medida ev = drenar(b, ctx, kTabelaEventos, enviarEventos);
  Medida am = drenar(b, ctx, kTabelaAmostras, enviarAmostras);
  long rssDepois = campoKb("/proc/self/status", "VmRSS:");

  std::printf("backlog: %d eventos, %d amostras (%.1f KiB por arquivo)\n", nEventos, nAmostras,
              nAmostras ? static_cast<double>(bytesAmostras) / nAmostras / 1024 : 0.0);
  std::printf("%-9s %8s %10s %10s %12s %10s %11s\n", "fase", "rodadas", "tempo (s)", "cpu (s)", "ms/item", "cpu %",
              "pico RSS KiB");
  std::printf("%-9s %8d %10.2f %10.2f %12.3f %10.1f %11ld\n", "eventos", ev.rodadas, ev.segundos, ev.cpu,
              1000 * ev.segundos / nEventos, 100 * ev.cpu / ev.segundos, ev.picoKb);
  std::printf("%-9s %8d %10.2f %10.2f %12.3f %10.1f %11ld\n", "amostras", am.rodadas, am.segundos, am.cpu,
              1000 * am.segundos / nAmostras, 100 * am.cpu / am.segundos, am.picoKb);
  std::printf("RSS antes da drenagem: %ld KiB; depois: %ld KiB (PSS %ld KiB, privada suja %ld KiB)\n", rssAntes,
              rssDepois, campoKb("/proc/self/smaps_rollup", "Pss:"), campoKb("/proc/self/smaps_rollup", "Private_Dirty:"));
  return pendentes(b, kTabelaEventos) == 0 && pendentes(b, kTabelaAmostras) == 0 ? 0 : 1;
}
