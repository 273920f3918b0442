// Ingest rate of `collector` end to end: frames written into a pseudo-terminal
// as fast as it takes them, until their rows are in MariaDB. Measured in the
// same run against the serial line's ceiling (38400 baud, 10 bits a byte, 10
// bytes a frame = 384 frames/s) and a bare loop of the same single-row INSERT
// through the same client. Also the collector's resident memory, and the time
// it takes to write a backlog of BENCH_FILA passages (default 50000) left in
// its spool, as after a long database outage.
//
// Database from BENCH_DB_HOST, BENCH_DB_PORT, BENCH_DB_USER, BENCH_DB_PASS;
// BENCH_QUADROS frames per round (default 20000), BENCH_RODADAS rounds (default 3).
// Also the bytes the collector writes to storage (its spool: its log goes
// nowhere else) during BENCH_NORMAL_S seconds (default 120) of normal traffic,
// 30 passages a second over eight lanes, scaled to an hour.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/comum/banco_bench.h"
#include "common/banco.h"
#include "common/configuracao.h"

using namespace estacao;

namespace fs = std::filesystem;
using Cronometro = std::chrono::steady_clock;

namespace {
const char* kInsert =
    "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, "
    "tempo_ocupacao_ms) VALUES (?, ?, ?, ?, ?)";

long long contar(Banco& b) {
  auto l = b.consultarLinha("SELECT COUNT(*) FROM leituras_trafego");
  if (!l || !*l) morrer("count failed");
  return *(*l)->inteiro64(0);
}

std::vector<std::uint8_t> quadro(unsigned i) {
  std::uint16_t msg = static_cast<std::uint16_t>(i);
  return {'?', static_cast<std::uint8_t>(msg >> 8), static_cast<std::uint8_t>(msg), static_cast<std::uint8_t>(1 + i % 8),
          0x00, 0x96, 2, 0x01, 0x0E, '@'};
}

double lacoPuro(Banco& b, int n) {
  auto t0 = Cronometro::now();
  for (int i = 0; i < n; ++i) {
    auto q = quadro(static_cast<unsigned>(i));
    auto r = b.executar(kInsert, {static_cast<long long>((q[1] << 8) | q[2]), static_cast<long long>(q[3]), 150LL, 2LL, 270LL});
    if (!r) morrer("insert: " + r.error().texto);
  }
  return n / std::chrono::duration<double>(Cronometro::now() - t0).count();
}

long memoriaKb(pid_t pid, const char* campo) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string linha;
  while (std::getline(f, linha)) {
    if (linha.rfind(campo, 0) == 0) return std::atol(linha.c_str() + std::strlen(campo));
  }
  return -1;
}

// Bytes the process caused to be written to storage so far (/proc/<pid>/io).
long long bytesEscritos(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/io");
  std::string linha;
  while (std::getline(f, linha)) {
    if (linha.rfind("write_bytes:", 0) == 0) return std::atoll(linha.c_str() + 12);
  }
  return -1;
}

struct Coletor {
  pid_t pid = -1;
  int mestre = -1, escravo = -1;
  fs::path erro;
};

Coletor iniciarColetor(const ConfiguracaoBanco& c, const fs::path& dir) {
  Coletor k;
  char nome[256];
  if (openpty(&k.mestre, &k.escravo, nome, nullptr, nullptr) != 0) morrer("openpty");
  termios t;
  tcgetattr(k.escravo, &t);
  cfmakeraw(&t);
  tcsetattr(k.escravo, TCSANOW, &t);
  // The LED files live in memory (as sysfs does on the station), so the
  // storage writes counted below are the collector's own: its spool.
  fs::path gpio = fs::exists("/dev/shm") ? fs::path("/dev/shm") / dir.filename() / "gpio" : dir / "gpio";
  fs::create_directories(gpio / "gpio193");
  fs::create_directories(gpio / "gpio194");
  // The log goes to memory too: nothing but the spool reaches the disk.
  k.erro = (fs::exists("/dev/shm") ? fs::path("/dev/shm") / dir.filename() : dir) / "collector.err";
  std::string programa = std::string(ESTACAO_BINARIOS) + "/collector";
  k.pid = fork();
  if (k.pid == 0) {
    int fd = open(k.erro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("DB_HOST", c.host.c_str(), 1);
    setenv("DB_PORT", c.porta.c_str(), 1);
    setenv("DB_USER", c.usuario.c_str(), 1);
    setenv("DB_PASS", c.senha.c_str(), 1);
    setenv("DB_NAME", c.nome.c_str(), 1);
    setenv("SERIAL_DEVICE", nome, 1);
    setenv("GPIO_ROOT", gpio.c_str(), 1);
    unsetenv("DEBUG_SERIAL");
    execl(programa.c_str(), programa.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    std::ifstream f(k.erro);
    std::stringstream ss;
    ss << f.rdbuf();
    if (ss.str().find("Ouvindo porta serial") != std::string::npos) return k;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  morrer("collector did not start; see " + k.erro.string());
}

// Frames written in blocks as fast as the line takes them; time until the last row is in.
double rodadaColetor(Coletor& k, Banco& b, int n) {
  long long antes = contar(b);
  std::vector<std::uint8_t> tudo;
  tudo.reserve(static_cast<size_t>(n) * 10);
  for (int i = 0; i < n; ++i) {
    auto q = quadro(static_cast<unsigned>(i));
    tudo.insert(tudo.end(), q.begin(), q.end());
  }
  auto t0 = Cronometro::now();
  std::thread escritor([&] {
    size_t feito = 0;
    while (feito < tudo.size()) {
      ssize_t w = write(k.mestre, tudo.data() + feito, std::min<size_t>(4096, tudo.size() - feito));
      if (w < 0) morrer("write to the pseudo-terminal failed");
      feito += static_cast<size_t>(w);
    }
  });
  while (contar(b) < antes + n) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double taxa = n / std::chrono::duration<double>(Cronometro::now() - t0).count();
  escritor.join();
  return taxa;
}

// A spool of `n` passages received a second apart an hour ago.
void escreverSpool(const fs::path& arquivo, int n) {
  fs::create_directories(arquivo.parent_path());
  std::ofstream f(arquivo);
  f << "coletor-spool 1\n";
  long long base = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count() - 3'600'000;
  for (int i = 1; i <= n; ++i) {
    f << "P " << i << ' ' << base + i << ' ' << (i % 65536) << ' ' << (1 + i % 8) << " 150 2 270\n";
  }
}

}  // namespace

int main() {
  ConfiguracaoBanco c = configBench("bench_collector_" + std::to_string(getpid()));
  int n = std::stoi(lerVariavelOu("BENCH_QUADROS", "20000"));
  int rodadas = std::stoi(lerVariavelOu("BENCH_RODADAS", "3"));
  int fila = std::stoi(lerVariavelOu("BENCH_FILA", "50000"));
  if (n > 65535) morrer("BENCH_QUADROS above 65535");

  criarBancoBench(c);

  auto banco = Banco::preparar(c, LimitesPool{10, 5, std::chrono::seconds(180)});
  if (!banco) morrer(banco.error().texto);
  Banco& b = **banco;

  fs::path dir = fs::temp_directory_path() / ("bench-collector-" + std::to_string(getpid()));
  fs::create_directories(dir);
  Coletor k = iniciarColetor(c, dir);
  long rssParado = memoriaKb(k.pid, "VmRSS:");

  std::vector<double> puro, coletor;
  for (int r = 0; r < rodadas; ++r) {
    puro.push_back(lacoPuro(b, n));
    if (!b.executar("TRUNCATE TABLE leituras_trafego")) morrer("truncate");
    coletor.push_back(rodadaColetor(k, b, n));
    if (!b.executar("TRUNCATE TABLE leituras_trafego")) morrer("truncate");
    std::fprintf(stderr, "round %d: bare %.0f/s, collector %.0f/s\n", r + 1, puro.back(), coletor.back());
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long rssDepois = memoriaKb(k.pid, "VmRSS:");
  long rssPico = memoriaKb(k.pid, "VmHWM:");
  long long escritosRodadas = bytesEscritos(k.pid);

  // Normal traffic: 30 passages a second, each written as the base board sends it.
  int segundosNormais = std::stoi(lerVariavelOu("BENCH_NORMAL_S", "120"));
  long long antesNormal = contar(b);
  long long escritosAntes = bytesEscritos(k.pid);
  auto t0 = Cronometro::now();
  unsigned enviados = 0;
  while (Cronometro::now() < t0 + std::chrono::seconds(segundosNormais)) {
    auto q = quadro(enviados);
    if (write(k.mestre, q.data(), q.size()) != static_cast<ssize_t>(q.size())) morrer("write to the pseudo-terminal failed");
    ++enviados;
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(33333) * enviados);
  }
  while (contar(b) < antesNormal + enviados) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  long long escritosNormal = bytesEscritos(k.pid) - escritosAntes;
  std::error_code semSpool;
  auto tamanhoSpool = fs::file_size(dir / "spool" / "coletor.spool", semSpool);

  kill(k.pid, SIGKILL);
  waitpid(k.pid, nullptr, 0);
  close(k.mestre);
  close(k.escravo);

  // The backlog: written by a fresh collector from its spool before any new frame.
  // A fresh station: no sequence committed yet, so every spooled record is new.
  if (!b.executar("TRUNCATE TABLE leituras_trafego")) morrer("truncate");
  if (!b.executar("DELETE FROM progresso_coletor")) morrer("delete progresso_coletor");
  escreverSpool(dir / "spool" / "coletor.spool", fila);
  auto inicioFila = Cronometro::now();
  Coletor kf = iniciarColetor(c, dir);
  while (contar(b) < fila) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  double drenagem = std::chrono::duration<double>(Cronometro::now() - inicioFila).count();
  long rssFila = memoriaKb(kf.pid, "VmHWM:");
  kill(kf.pid, SIGKILL);
  waitpid(kf.pid, nullptr, 0);
  apagarBancoBench(c);
  fs::remove_all(dir);
  fs::remove_all(fs::path("/dev/shm") / dir.filename());

  const double linha = 38400.0 / 10 / 10;
  double mp = mediana(puro), mc = mediana(coletor);
  std::printf("frames per round          %d (%d rounds, medians below)\n", n, rodadas);
  std::printf("serial line ceiling       %8.0f frames/s\n", linha);
  std::printf("bare INSERT loop          %8.0f rows/s\n", mp);
  std::printf("collector end to end      %8.0f frames/s  (%.1fx line, %.1fx bare loop)\n", mc, mc / linha,
              mc / mp);
  std::printf("collector RSS idle        %8ld kB\n", rssParado);
  std::printf("collector RSS after load  %8ld kB (peak %ld kB)\n", rssDepois, rssPico);
  std::printf("storage writes, rounds    %8lld bytes (the flood above, spool included)\n", escritosRodadas);
  std::printf("storage writes, normal    %8lld bytes in %d s of 30 passages/s = %.0f bytes/hour (spool file: %s)\n",
              escritosNormal, segundosNormais, escritosNormal * 3600.0 / segundosNormais,
              semSpool ? "never created" : (std::to_string(tamanhoSpool) + " bytes").c_str());
  std::printf("backlog of %d passages    %8.2f s from start (%.0f rows/s), peak RSS %ld kB\n", fila, drenagem,
              fila / drenagem, rssFila);
  return 0;
}
