// Decoding a JSON body of N unknown keys plus the four known ones, as the
// site's APIs do (CorpoJSON, map-based objects), against parsing the same
// body into the order-keeping type the site writes its replies with.
// Prints processor time and steady-clock time per decode.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/json_texto.h"
#include "web/http/json_entrada.h"

using namespace estacao;

namespace {

std::string corpoCom(int chaves) {
  std::string corpo = "{";
  for (int i = 0; i < chaves; ++i) corpo += "\"k" + std::to_string(i) + "\":0,";
  corpo += R"("id_equipamento":31,"tempo_amostra_minutos":7,"alarme_porta_segundos":5,"usa_piezo":1})";
  return corpo;
}

double cpuSegundos() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <class F>
void medir(const char* nome, int chaves, size_t bytes, F&& f) {
  double cpu0 = cpuSegundos();
  auto t0 = std::chrono::steady_clock::now();
  bool ok = f();
  auto t1 = std::chrono::steady_clock::now();
  double cpu1 = cpuSegundos();
  std::printf("%-22s %8d keys %9zu bytes  cpu %9.3f ms  steady %9.3f ms  %s\n", nome, chaves, bytes,
              (cpu1 - cpu0) * 1e3, std::chrono::duration<double, std::milli>(t1 - t0).count(), ok ? "ok" : "FALHOU");
}

}  // namespace

int main() {
  // The order-keeping type is quadratic: it stops at a size that still ends in seconds.
  const int maxOrdenado = std::getenv("BENCH_MAX_ORDENADO") ? std::atoi(std::getenv("BENCH_MAX_ORDENADO")) : 30000;
  for (int chaves : {1000, 10000, 30000, 100000, 300000}) {
    std::string corpo = corpoCom(chaves);
    medir("CorpoJSON (map)", chaves, corpo.size(), [&] {
      auto c = CorpoJSON::ler(corpo);
      int a = 0, b = 0, d = 0, e = 0;
      return c && c->inteiro("id_equipamento", a).inteiro("tempo_amostra_minutos", b)
                      .inteiro("alarme_porta_segundos", d).inteiro("usa_piezo", e).valido() && a == 31 && e == 1;
    });
    if (chaves <= maxOrdenado) {
      medir("ordered_json (antes)", chaves, corpo.size(), [&] {
        Json j = Json::parse(corpo);
        return j.find("usa_piezo") != j.end();
      });
    }
  }
}
