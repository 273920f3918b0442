#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/comando.h"
#include "tests/apoio/processo.h"

using namespace estacao;

TEST(Comando, ProcuraNoPathPassaArgumentosSemShell) {
  DiretorioTemporario dir;
  auto falso = dir.caminho() / "sudo";
  auto registro = dir.caminho() / "registro";
  escreverArquivo(falso, "#!/bin/sh\nprintf '%s|' \"$@\" > " + registro.string() + "\nexit 3\n");
  std::filesystem::permissions(falso, std::filesystem::perms::owner_all);
  // The fake comes first in the runner's search path; the process's PATH is untouched.
  const ExecutorComandosSistema comandos(dir.caminho().string() + ":" + std::getenv("PATH"));
  auto r = comandos.executar("sudo", {"shutdown", "-h", "now; rm -rf /"});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 3);
  EXPECT_EQ(lerArquivo(registro), "shutdown|-h|now; rm -rf /|");
}

TEST(Comando, ProgramaInexistenteEErro) {
  DiretorioTemporario dir;
  // Through the process's PATH, and through a search path of the runner's own
  // (where a program found only in PATH does not count).
  for (const std::string& caminho : {std::string(), dir.caminho().string()}) {
    SCOPED_TRACE(caminho);
    for (const char* programa : {"programa-que-nao-existe-xyz", "sh"}) {
      if (caminho.empty() && std::string(programa) == "sh") continue;
      auto r = executarComando(programa, {"-c", "exit 0"}, caminho);
      ASSERT_FALSE(r) << programa;
      EXPECT_NE(r.error().texto.find(programa), std::string::npos);
      EXPECT_TRUE(r.error().eh(TipoErro::sistema, ENOENT)) << r.error().codigo;
    }
  }
}

// A thread that blocks SIGTERM (as the collector's tasks do) still starts
// commands that a SIGTERM ends: the command's own mask is empty.
TEST(Comando, ComandoComecaSemSinaisBloqueados) {
  DiretorioTemporario dir;
  auto registro = (dir.caminho() / "mascara").string();
  Resultado<int> r = falha("não executado");
  std::thread([&] {
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGTERM);
    sigaddset(&sinais, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &sinais, nullptr), 0);
    // exec: the mask read is the command's own, not that of a shell
    // waiting for it (which blocks signals while it waits).
    r = executarComando("sh", {"-c", "exec grep '^SigBlk:' /proc/self/status > \"$0\"", registro});
  }).join();
  ASSERT_TRUE(r) << r.error().texto;
  EXPECT_EQ(*r, 0);
  EXPECT_EQ(lerArquivo(registro), "SigBlk:\t0000000000000000\n");
}

// The output reader: a fake program first in the runner's search path prints,
// is cut at the bound, hangs past the time limit, or fails; none of it
// reaches a shell, and the process's PATH is untouched.
TEST(ComandoSaida, SaidaLimiteTempoEStatus) {
  DiretorioTemporario dir;
  auto criar = [&](const std::string& nome, const std::string& corpo) {
    auto p = dir.caminho() / nome;
    escreverArquivo(p, "#!/bin/sh\n" + corpo);
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  };
  criar("ecoa", "printf '%s|' \"$@\"\necho erro >&2\n");
  criar("falante", "exec yes linha\n");
  criar("mudo", "exec sleep 30\n");
  criar("falha", "printf parcial\nexit 4\n");
  const ExecutorComandosSistema comandos(dir.caminho().string() + ":" + std::getenv("PATH"));

  auto eco = comandos.executarSaida("ecoa", {"-u", "a b; rm -rf /", "$(id)"}, 1024, std::chrono::seconds(20));
  auto falante = comandos.executarSaida("falante", {}, 1000, std::chrono::seconds(20));
  auto inicio = std::chrono::steady_clock::now();
  auto mudo = comandos.executarSaida("mudo", {}, 1000, std::chrono::milliseconds(300));
  auto duracaoMudo = std::chrono::steady_clock::now() - inicio;
  auto falhou = comandos.executarSaida("falha", {}, 1000, std::chrono::seconds(20));

  ASSERT_TRUE(eco);
  EXPECT_EQ(eco->status, 0);
  EXPECT_EQ(eco->saida, "-u|a b; rm -rf /|$(id)|");  // standard error is not read
  EXPECT_FALSE(eco->cortada);
  ASSERT_TRUE(falante);
  EXPECT_TRUE(falante->cortada);
  EXPECT_EQ(falante->saida.size(), 1000u);
  ASSERT_FALSE(mudo);
  EXPECT_NE(mudo.error().texto.find("tempo esgotado"), std::string::npos);
  // Killed at the limit, not waited for: far less than the program's 30 s.
  EXPECT_LT(duracaoMudo, std::chrono::seconds(25));
  ASSERT_TRUE(falhou);
  EXPECT_EQ(falhou->status, 4);
  EXPECT_EQ(falhou->saida, "parcial");
}

// A program that is not there is an error of its own, not an exit status:
// through the process's PATH, and through a runner's own search path (where
// a program found only in PATH does not count).
TEST(ComandoSaida, ProgramaInexistenteEErro) {
  DiretorioTemporario dir;
  for (const std::string& caminho : {std::string(), dir.caminho().string()}) {
    SCOPED_TRACE(caminho);
    const ExecutorComandosSistema comandos(caminho);
    for (const char* programa : {"programa-que-nao-existe-xyz", "sh"}) {
      if (caminho.empty() && std::string(programa) == "sh") continue;
      auto ausente = comandos.executarSaida(programa, {"-c", "echo achado"}, 1000, std::chrono::seconds(20));
      ASSERT_FALSE(ausente) << programa << ": " << ausente->saida;
      EXPECT_NE(ausente.error().texto.find(programa), std::string::npos);
      EXPECT_TRUE(ausente.error().eh(TipoErro::sistema, ENOENT)) << ausente.error().codigo;
    }
  }
}
