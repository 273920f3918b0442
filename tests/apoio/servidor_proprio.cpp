#include "tests/apoio/servidor_proprio.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/apoio/banco_teste.h"

namespace estacao {

namespace {
std::string script() { return caminhoFonte("scripts/db.sh"); }

std::string executar(const std::string& comando) {
  std::string saida;
  FILE* p = popen(comando.c_str(), "r");
  if (!p) return saida;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) saida += buf;
  pclose(p);
  return saida;
}

// The text in single quotes for the shell.
std::string aspas(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}
}  // namespace

ServidorProprio::ServidorProprio() {
  if (reserva_.porta() == 0) return;
  // A start that fails on a loaded machine (the server's first
  // initialisation, above all) is tried again from an empty directory.
  const std::string pasta = dir_.caminho().string() + "/db";
  for (int tentativa = 0; tentativa < 3 && porta_ == 0; ++tentativa) {
    std::string saida = executar(script() + " start " + pasta + " " + std::to_string(reserva_.porta()));
    porta_ = saida.empty() ? 0 : std::atoi(saida.c_str());
    if (porta_ == 0) {
      executar(script() + " stop " + pasta + " 2>/dev/null");
      std::error_code e;
      std::filesystem::remove_all(pasta, e);
    }
  }
}

ServidorProprio::~ServidorProprio() {
  descongelar();  // a frozen server would not hear the stop
  executar(script() + " stop " + dir_.caminho().string() + "/db");
}

bool ServidorProprio::parar() { return std::system((script() + " stop " + dir_.caminho().string() + "/db").c_str()) == 0; }

bool ServidorProprio::iniciar() {
  return std::system((script() + " start " + dir_.caminho().string() + "/db " + std::to_string(porta_) + " >/dev/null").c_str()) == 0;
}

namespace {
pid_t pidDe(const std::filesystem::path& arquivo) {
  FILE* f = std::fopen(arquivo.c_str(), "r");
  if (!f) return 0;
  long pid = 0;
  if (std::fscanf(f, "%ld", &pid) != 1) pid = 0;
  std::fclose(f);
  return static_cast<pid_t>(pid);
}
}  // namespace

namespace {
// Whether every thread of `pid` has stopped. A stop signal wakes one thread,
// which then stops the others; on a busy machine the rest may go on serving
// queries for a while after kill() returned.
bool todosParados(pid_t pid) {
  std::error_code ec;
  const std::filesystem::path tarefas = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : std::filesystem::directory_iterator(tarefas, ec)) {
    FILE* f = std::fopen((t.path() / "stat").c_str(), "r");
    if (!f) continue;  // a thread that just ended
    char linha[512] = {};
    bool lido = std::fgets(linha, sizeof linha, f) != nullptr;
    std::fclose(f);
    const char* fim = lido ? std::strrchr(linha, ')') : nullptr;
    if (!fim || fim[1] != ' ' || (fim[2] != 'T' && fim[2] != 't')) return false;
  }
  return !ec;
}
}  // namespace

bool ServidorProprio::congelar() {
  pid_t pid = pidDe(dir_.caminho() / "db" / "pid");
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
  // Frozen only once every thread is: bounded, on the steady clock.
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!todosParados(pid)) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool ServidorProprio::descongelar() {
  pid_t pid = pidDe(dir_.caminho() / "db" / "pid");
  return pid > 0 && ::kill(pid, SIGCONT) == 0;
}

ConfiguracaoBanco ServidorProprio::config() const {
  return {"estacao", "estacao", "127.0.0.1", std::to_string(porta_), "estacao"};
}

std::map<std::string, std::string> ServidorProprio::ambiente() const {
  auto c = config();
  return {{"DB_USER", c.usuario}, {"DB_PASS", c.senha}, {"DB_HOST", c.host}, {"DB_PORT", c.porta}, {"DB_NAME", c.nome}};
}

std::string ServidorProprio::cliente() const {
  return "mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P" + std::to_string(porta_) + " -uestacao -pestacao";
}

bool ServidorProprio::carregarSchema() {
  return std::system((cliente() + " -e 'CREATE DATABASE IF NOT EXISTS estacao CHARACTER SET utf8mb4'").c_str()) == 0 &&
         std::system((cliente() + " estacao < " + caminhoFonte("sql/schema.sql")).c_str()) == 0;
}

bool ServidorProprio::sql(const std::string& texto) {
  return std::system((cliente() + " estacao -e " + aspas(texto)).c_str()) == 0;
}

std::unique_ptr<BancoTeste> ServidorProprio::banco() const {
  return std::make_unique<BancoTeste>(config());
}

}  // namespace estacao
