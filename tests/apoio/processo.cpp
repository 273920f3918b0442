/*
 * A test starts a program with ProcessoTeste, whose child writes standard error and output to
 * per-object files in the temporary directory. The test then polls those files through saidaErro,
 * saidaPadrao, esperarErro and linhaDepois. It ends with esperarFim or matar, which both record
 * status_ so the child is reaped only once and the destructor does nothing more to it.
 */
#include "tests/apoio/processo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

extern char** environ;

namespace estacao {

std::string caminhoPrograma(const std::string& nome) { return std::string(ESTACAO_BINARIOS) + "/" + nome; }

DiretorioTemporario::DiretorioTemporario() {
  std::string modelo = (std::filesystem::temp_directory_path() / "estacao-XXXXXX").string();
  if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp failed");
  caminho_ = modelo;
}

DiretorioTemporario::~DiretorioTemporario() {
  std::error_code ec;
  // Owner permissions are added back first, so a directory whose own permissions a test removed
  // can still be emptied and deleted; errors are ignored.
  std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(caminho_, ec);
}

std::string lerArquivo(const std::filesystem::path& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void escreverArquivo(const std::filesystem::path& caminho, const std::string& conteudo) {
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f << conteudo;
}

ProcessoTeste::ProcessoTeste(const std::string& programa, const std::vector<std::string>& argumentos,
                             const std::filesystem::path& diretorio,
                             const std::map<std::string, std::string>& ambiente) {
  static std::atomic<int> contador = 0;  // processes are started from several threads
  // The pid and the counter keep file names apart across concurrent test processes and across
  // objects of one process, e.g. processo-4242-0.err, then processo-4242-1.err.
  std::string base = "processo-" + std::to_string(getpid()) + "-" + std::to_string(contador++);
  // The child's environment, made here (no allocation after fork): this
  // process's, with `ambiente` laid over it. This process's own is untouched.
  std::map<std::string, std::string> variaveis;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    size_t igual = v.find('=');
    if (igual != std::string_view::npos) variaveis.emplace(std::string(v.substr(0, igual)), std::string(v.substr(igual + 1)));
  }
  for (const auto& [nome, valor] : ambiente) {
    if (valor == "\x01") variaveis.erase(nome);
    else variaveis[nome] = valor;
  }
  std::vector<std::string> textos;
  for (const auto& [nome, valor] : variaveis) textos.push_back(nome + "=" + valor);
  std::vector<char*> envp;
  // envp and argv point into textos and the argument strings, which live until execve runs in the
  // child.
  for (auto& t : textos) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  arquivoErro_ = std::filesystem::temp_directory_path() / (base + ".err");
  arquivoSaida_ = std::filesystem::temp_directory_path() / (base + ".out");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int err = open(arquivoErro_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int out = open(arquivoSaida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int nul = open("/dev/null", O_RDONLY);
    dup2(err, 2);
    dup2(out, 1);
    dup2(nul, 0);
    if (chdir(diretorio.c_str()) != 0) _exit(127);
    // A process group of its own lets matar reach, through kill(-pid_), any processes the program
    // started.
    setpgid(0, 0);
    execve(programa.c_str(), argv.data(), envp.data());
    // 127 reports a failed chdir or exec as the exit status that esperarFim returns.
    _exit(127);
  }
}

ProcessoTeste::~ProcessoTeste() {
  matar();
  std::error_code ec;
  std::filesystem::remove(arquivoErro_, ec);
  std::filesystem::remove(arquivoSaida_, ec);
}

std::string ProcessoTeste::saidaErro() const { return lerArquivo(arquivoErro_); }
std::string ProcessoTeste::saidaPadrao() const { return lerArquivo(arquivoSaida_); }

bool ProcessoTeste::esperarErro(const std::string& trecho, std::chrono::milliseconds limite) {
  return esperarAte([&] { return saidaErro().find(trecho) != std::string::npos; }, limite);
}

std::optional<int> ProcessoTeste::esperarFim(std::chrono::milliseconds limite) {
  if (status_) return status_;
  bool fim = esperarAte(
      [&] {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
          // A death by signal becomes 128 plus the signal number, so SIGKILL (9) gives 137.
          status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        }
        return false;
      },
      limite);
  return fim ? status_ : std::nullopt;
}

void ProcessoTeste::matar() {
  // Returns before a successful fork or once the status is known, so the destructor after
  // esperarFim never signals a pid that may have been reused.
  if (pid_ <= 0 || status_) return;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int st = 0;
  waitpid(pid_, &st, 0);
  // Set to 137 even when the child had already exited on its own before the kill.
  status_ = 128 + SIGKILL;
}

std::string linhaDepois(ProcessoTeste& p, const std::string& marca, std::chrono::milliseconds limite) {
  std::string valor;
  esperarAte(
      [&] {
        std::string s = p.saidaPadrao();
        auto i = s.find(marca);
        if (i == std::string::npos) return false;
        auto f = s.find('\n', i);
        // A marker line not yet ended by a newline is waited for, so a value still being written
        // is never returned.
        if (f == std::string::npos) return false;
        valor = s.substr(i + marca.size(), f - i - marca.size());
        return true;
      },
      limite);
  return valor;
}

}  // namespace estacao
