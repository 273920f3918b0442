// Runs a program of the station for an integration test: its own working
// directory, chosen environment variables, standard output and error captured
// in files, and bounded waits (never timed assertions: a wait that runs out
// simply reports false and the test's assertion says what was missing).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace estacao {

// Path of a built program (e.g. "collector").
std::string caminhoPrograma(const std::string& nome);

// A fresh temporary directory, removed with the object.
class DiretorioTemporario {
 public:
  DiretorioTemporario();
  ~DiretorioTemporario();
  const std::filesystem::path& caminho() const { return caminho_; }

 private:
  std::filesystem::path caminho_;
};

class ProcessoTeste {
 public:
  // Starts `programa` with `argumentos` in `diretorio`, with the current
  // environment plus `ambiente` (a value of "\x01" removes the variable).
  ProcessoTeste(const std::string& programa, const std::vector<std::string>& argumentos,
                const std::filesystem::path& diretorio, const std::map<std::string, std::string>& ambiente);
  ~ProcessoTeste();  // kills the process if still running

  pid_t pid() const { return pid_; }
  std::string saidaErro() const;   // all of standard error so far
  std::string saidaPadrao() const; // all of standard output so far

  // Waits until standard error contains `trecho` (at most `limite`).
  bool esperarErro(const std::string& trecho, std::chrono::milliseconds limite = std::chrono::seconds(20));
  // Waits until the process ends; its exit status, or nullopt when it did not end in time.
  std::optional<int> esperarFim(std::chrono::milliseconds limite = std::chrono::seconds(20));
  // Sends SIGKILL and reaps the process.
  void matar();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path arquivoErro_, arquivoSaida_;
};

// Polls `condicao` every 20 ms until it holds or `limite` passes.
template <class F>
bool esperarAte(F condicao, std::chrono::milliseconds limite = std::chrono::seconds(20)) {
  auto fim = std::chrono::steady_clock::now() + limite;
  for (;;) {
    if (condicao()) return true;
    if (std::chrono::steady_clock::now() >= fim) return false;
    struct timespec ts{0, 20'000'000};
    nanosleep(&ts, nullptr);
  }
}

// The rest of the first standard-output line of `p` that holds `marca`, after
// it, once that line is complete; "" when none came within `limite`.
std::string linhaDepois(ProcessoTeste& p, const std::string& marca, std::chrono::milliseconds limite);

std::string lerArquivo(const std::filesystem::path& caminho);
void escreverArquivo(const std::filesystem::path& caminho, const std::string& conteudo);

}  // namespace estacao
