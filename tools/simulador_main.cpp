// simulador-placa: plays the base board on a pseudo-terminal for the collector.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/simulador.h"

using namespace estacao;

namespace {
// Set only by the signal handler; simular and manterLinha see it between waits of at most about
// 100 ms.
std::atomic<bool> pedidoParar{false};
void aoSinal(int) { pedidoParar.store(true); }

void gravarResumo(const std::string& caminho, const std::string& texto) {
  // Written whole under a temporary name, so a reader never sees half a file.
  std::string temporario = caminho + ".tmp";
  {
    std::ofstream f(temporario, std::ios::trunc);
    f << texto << '\n';
  }
  std::filesystem::rename(temporario, caminho);
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> argumentos(argv + 1, argv + argc);
  for (const auto& a : argumentos) {
    // Help is checked before parsing, so -h anywhere wins even beside bad options.
    if (a == "-h" || a == "--help") {
      std::cout << kUsoSimulador;
      return 0;
    }
  }
  auto opcoes = lerOpcoesSimulador(argumentos);
  if (!opcoes) {
    std::cerr << opcoes.error().texto << "\n" << kUsoSimulador;
    // Exit 2 for usage errors, 1 for runtime failures.
    return 2;
  }
  struct sigaction sa{};
  sa.sa_handler = aoSinal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // With SIGPIPE ignored, a failed write returns an error instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);

  // Opening the log once here makes a bad path fail before the pty exists; simular opens it again.
  if (!opcoes->arquivoQuadros.empty()) {
    std::FILE* f = std::fopen(opcoes->arquivoQuadros.c_str(), "a");
    if (!f) {
      std::cerr << "quadros " << opcoes->arquivoQuadros << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    std::fclose(f);
  }
  auto pty = abrirPty();
  if (!pty) {
    std::cerr << pty.error().texto << "\n";
    return 1;
  }
  if (!opcoes->link.empty()) {
    std::error_code ec;
    // Whatever sits at the link path is removed first; a failed removal is not reported
    // separately, because create_symlink resets ec.
    std::filesystem::remove(opcoes->link, ec);
    std::filesystem::create_symlink(pty->caminho, opcoes->link, ec);
    if (ec) {
      std::cerr << "link " << opcoes->link << ": " << ec.message() << "\n";
      return 1;
    }
  }
  // endl flushes, so a parent reading stdout learns the device path at once.
  std::cout << "DISPOSITIVO " << pty->caminho << std::endl;

  ResumoSimulacao resumo = simular(*opcoes, pty->mestre, pedidoParar);
  std::string texto = textoJSON(resumo.json());
  if (!opcoes->arquivoResumo.empty()) gravarResumo(opcoes->arquivoResumo, texto);
  std::cout << "RESUMO " << texto << std::endl;

  // The line stays open so the collector can read what is still buffered.
  if (!pedidoParar.load() && opcoes->duracao > 0) manterLinha(pty->mestre, opcoes->permanecer, pedidoParar);
  if (!opcoes->link.empty()) {
    std::error_code ec;
    // The link is removed only if it still points at this pty, so one that now points elsewhere is
    // left alone.
    if (std::filesystem::is_symlink(opcoes->link, ec) && std::filesystem::read_symlink(opcoes->link, ec) == pty->caminho)
      std::filesystem::remove(opcoes->link, ec);
  }
  close(pty->mestre);
  close(pty->escravo);
  return 0;
}
