/*
 * Runs the built web program as a child in a scratch folder and drives it over HTTP: iniciarWeb
 * comes first, then entrarNoSite waits for the site and returns the session header that pedirOk
 * sends with each GET; memoriaDoProcesso reads the child's memory from /proc.
 */
#include "bench/comum/web_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <vector>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/comum/banco_bench.h"

extern char** environ;

namespace estacao {

namespace fs = std::filesystem;

pid_t iniciarWeb(const fs::path& dir, int porta, const ConfiguracaoBanco& config) {
  fs::create_directories(dir);
  fs::create_directory_symlink(std::string(ESTACAO_FONTE) + "/templates", dir / "templates");
  fs::create_directory_symlink(std::string(ESTACAO_FONTE) + "/static", dir / "static");
  // The site's settings go in its own environment: this process's, with them laid over it.
  const std::map<std::string, std::string> ajustes{
      {"DB_HOST", config.host},        {"DB_PORT", config.porta},
      {"DB_USER", config.usuario},     {"DB_PASS", config.senha},
      {"DB_NAME", config.nome},        {"API_PORT", std::to_string(porta)},
      {"ADMIN_PASSWORD", "Bench123"},  {"AMOSTRAS_PATH", (dir / "amostras").string()}};
  std::vector<std::string> textos;
  for (char** e = environ; *e; ++e) {
    std::string v(*e);
    // An inherited variable whose name is in ajustes is dropped so that each override appears
    // once; an entry without '=' is compared whole.
    if (!ajustes.contains(v.substr(0, v.find('=')))) textos.push_back(std::move(v));
  }
  for (const auto& [nome, valor] : ajustes) textos.push_back(nome + "=" + valor);
  std::vector<char*> ambiente;
  for (auto& t : textos) ambiente.push_back(t.data());
  ambiente.push_back(nullptr);
  std::string programa = std::string(ESTACAO_BINARIOS) + "/web";
  std::string log = (dir / "web.log").string();
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  // The child's standard output is discarded, and its standard error is truncated into web.log.
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {programa.data(), nullptr};
  pid_t pid;
  std::string antes = fs::current_path();
  // The child starts in the working folder the parent has at spawn time, so the parent moves into
  // dir for the call and returns to antes afterwards.
  if (chdir(dir.c_str()) != 0) morrer("chdir");
  if (posix_spawn(&pid, programa.c_str(), &acoes, nullptr, argv, ambiente.data()) != 0) morrer("cannot start " + programa);
  if (chdir(antes.c_str()) != 0) morrer("chdir");
  posix_spawn_file_actions_destroy(&acoes);
  return pid;
}

httplib::Headers entrarNoSite(httplib::Client& cliente, const fs::path& dir) {
  bool pronto = false;
  // Polls for up to 200 × 50 ms, about 10 s; any HTTP reply counts as up whatever its status,
  // since only a failed connection gives a false result.
  for (int i = 0; i < 200 && !pronto; ++i) {
    if (cliente.Get("/static/")) pronto = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!pronto) morrer("web did not start; see " + (dir / "web.log").string());
  auto login = cliente.Post("/login", "username=admin&password=Bench123", "application/x-www-form-urlencoded");
  std::string cookie = login ? login->get_header_value("Set-Cookie") : "";
  if (cookie.rfind("iot_session=", 0) != 0) morrer("login failed");
  // Keeps only name=value, dropping the cookie's attributes after the first ';'.
  return {{"Cookie", cookie.substr(0, cookie.find(';'))}};
}

void pedirOk(httplib::Client& cliente, const httplib::Headers& sessao, const std::string& caminho) {
  auto r = cliente.Get(caminho.c_str(), sessao);
  if (!r || r->status != 200) morrer("request failed: " + caminho);
}

std::pair<double, double> memoriaDoProcesso(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string linha;
  double rss = 0, hwm = 0;
  while (std::getline(f, linha)) {
    // After the 6-character prefix the text is like "  20480 kB"; stod skips the blanks and stops
    // at " kB", and 20480 / 1024 gives 20 MB.
    if (linha.rfind("VmRSS:", 0) == 0) rss = std::stod(linha.substr(6)) / 1024;
    if (linha.rfind("VmHWM:", 0) == 0) hwm = std::stod(linha.substr(6)) / 1024;
  }
  return {rss, hwm};
}

}  // namespace estacao
