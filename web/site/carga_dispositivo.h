// The device's load: processor, memory and root file system use, each as a
// percentage from 0 to 100 (not rounded), 0 when its source cannot be read.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace estacao {

// Where the figures come from; the defaults are the kernel's files and "/".
struct FontesCarga {
  std::string stat = "/proc/stat";
  std::string meminfo = "/proc/meminfo";
  std::string raiz = "/";
  std::chrono::milliseconds intervalo{200};  // processor sample length
};

struct CargaDispositivo {
  double cpu = 0;
  double ram = 0;
  double disk = 0;
};

// Cumulative processor time of all processors together (first "cpu" line).
struct ContadoresCPU {
  double total = 0;  // user+nice+system+idle+iowait+irq+softirq+steal
  double ocioso = 0; // idle+iowait
};

std::optional<ContadoresCPU> lerContadoresCPU(const std::string& caminhoStat);

// Busy share between two readings: 0 when busy time did not grow, 100 when
// total time did not grow, otherwise limited to 0..100.
double porcentagemCPU(const ContadoresCPU& antes, const ContadoresCPU& depois);

// (MemTotal - MemAvailable) / MemTotal * 100; nullopt when unreadable.
std::optional<double> porcentagemMemoria(const std::string& caminhoMeminfo);

// used / (used + available to unprivileged users) * 100 for the file system
// holding `raiz`, with used = total - free blocks; 0 when that sum is 0;
// nullopt when the file system cannot be queried.
std::optional<double> porcentagemDisco(const std::string& raiz);

// All three figures; takes at least `fontes.intervalo`.
CargaDispositivo medirCarga(const FontesCarga& fontes = {});

}  // namespace estacao
