#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/comando.h"
#include "tests/apoio/processo.h"

TEST(Comando, ProcuraNoPathPassaArgumentosSemShell) {
  DiretorioTemporario dir;
  auto falso = dir.caminho() / "sudo";
  auto registro = dir.caminho() / "registro";
  escreverArquivo(falso, "#!/bin/sh\nprintf '%s|' \"$@\" > " + registro.string() + "\nexit 3\n");
  std::filesystem::permissions(falso, std::filesystem::perms::owner_all);
  std::string pathAntes = std::getenv("PATH");
  setenv("PATH", (dir.caminho().string() + ":" + pathAntes).c_str(), 1);
  auto r = executarComando("sudo", {"shutdown", "-h", "now; rm -rf /"});
  setenv("PATH", pathAntes.c_str(), 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 3);
  EXPECT_EQ(lerArquivo(registro), "shutdown|-h|now; rm -rf /|");
}

TEST(Comando, ProgramaInexistenteEErro) {
  auto r = executarComando("programa-que-nao-existe-xyz", {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto.find("programa-que-nao-existe-xyz"), std::string::npos);
  EXPECT_TRUE(r.error().eh(TipoErro::sistema, ENOENT)) << r.error().codigo;
}
