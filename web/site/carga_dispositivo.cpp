/*
 * Measures the device's load from the kernel's text files and statvfs. medirCarga reads the
 * processor counters twice, sleeping the sampling interval between the reads, and turns the growth
 * into a busy percentage. It then adds the memory and disk percentages. A source that cannot be
 * read leaves its figure at 0 instead of failing the whole measurement.
 */
#include "web/site/carga_dispositivo.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace estacao {

std::optional<ContadoresCPU> lerContadoresCPU(const std::string& caminhoStat) {
  std::ifstream f(caminhoStat);
  std::string linha;
  while (std::getline(f, linha)) {
    std::istringstream campos(linha);
    std::string nome;
    campos >> nome;
    if (nome != "cpu") continue;
    // user nice system idle iowait irq softirq steal (guest times are already
    // inside user and nice)
    double v[8] = {};
    int lidos = 0;
    while (lidos < 8 && campos >> v[lidos]) ++lidos;
    // Fewer than four numbers means there is no idle field, so no figure can be formed. With only
    // four fields, iowait stays 0 because v starts zeroed.
    if (lidos < 4) return std::nullopt;
    ContadoresCPU c;
    for (int i = 0; i < lidos; ++i) c.total += v[i];
    // For example, if idle is 800 and iowait is 50, ocioso is 850.
    c.ocioso = v[3] + v[4];
    return c;
  }
  return std::nullopt;
}

double porcentagemCPU(const ContadoresCPU& antes, const ContadoresCPU& depois) {
  double ocupadoAntes = antes.total - antes.ocioso;
  double ocupadoDepois = depois.total - depois.ocioso;
  // Worked example: before total 1000 with idle 800 (busy 200), after total 1100 with idle 850
  // (busy 250), giving 50 / 100 × 100 = 50%.
  if (ocupadoDepois <= ocupadoAntes) return 0;
  if (depois.total <= antes.total) return 100;
  return std::clamp((ocupadoDepois - ocupadoAntes) / (depois.total - antes.total) * 100, 0.0, 100.0);
}

std::optional<double> porcentagemMemoria(const std::string& caminhoMeminfo) {
  std::ifstream f(caminhoMeminfo);
  std::string linha;
  std::optional<double> total, disponivel;
  while (std::getline(f, linha)) {
    std::istringstream campos(linha);
    std::string nome;
    double valor = 0;
    // Lines without a name and a number are skipped. The kB units cancel out in the ratio.
    if (!(campos >> nome >> valor)) continue;
    if (nome == "MemTotal:") total = valor;
    else if (nome == "MemAvailable:") disponivel = valor;
  }
  if (!total || !disponivel || *total <= 0) return std::nullopt;
  return (*total - *disponivel) / *total * 100;
}

std::optional<double> porcentagemDisco(const std::string& raiz) {
  struct statvfs s {};
  if (statvfs(raiz.c_str(), &s) != 0) return std::nullopt;
  // The fragment size is preferred because block counts are in that unit; f_bsize is used only
  // when it is 0.
  double bloco = static_cast<double>(s.f_frsize ? s.f_frsize : s.f_bsize);
  double usado = (static_cast<double>(s.f_blocks) - static_cast<double>(s.f_bfree)) * bloco;
  // f_bavail leaves out the blocks reserved for root. With 100 blocks, 10 free and 5 available,
  // used is 90 and the figure is 90/95 ≈ 94.7%.
  double livre = static_cast<double>(s.f_bavail) * bloco;
  if (usado + livre == 0) return 0.0;
  return usado / (usado + livre) * 100;
}

CargaDispositivo medirCarga(const FontesCarga& fontes) {
  CargaDispositivo c;
  auto antes = lerContadoresCPU(fontes.stat);
  std::this_thread::sleep_for(fontes.intervalo);
  auto depois = lerContadoresCPU(fontes.stat);
  if (antes && depois) c.cpu = porcentagemCPU(*antes, *depois);
  c.ram = porcentagemMemoria(fontes.meminfo).value_or(0);
  c.disk = porcentagemDisco(fontes.raiz).value_or(0);
  return c;
}

}  // namespace estacao
