/*
 * Checks the file helpers against a scratch directory. substituirArquivo must leave only the new
 * content under the same name, with mode 0644 and no temporary files. A missing parent folder is a
 * system ENOENT error that names the path. criarDiretorios builds nested folders, accepts existing
 * ones, and fails with a system error mentioning mkdir when a path part is a plain file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "common/arquivo.h"
#include "tests/apoio/processo.h"

using namespace estacao;

TEST(Arquivo, SubstituiOArquivoInteiroSemDeixarTemporarios) {
  DiretorioTemporario dir;
  auto caminho = (dir.caminho() / "eth0").string();
  escreverArquivo(caminho, std::string(500, 'x'));
  // Setting 0600 first shows that the 0644 checked below comes from the replacement and is not
  // kept from the old file.
  chmod(caminho.c_str(), 0600);
  ASSERT_TRUE(substituirArquivo(caminho, "novo\n"));
  EXPECT_EQ(lerArquivo(caminho), "novo\n");
  struct stat st {};
  ASSERT_EQ(stat(caminho.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  int arquivos = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.caminho())) ++arquivos;
  EXPECT_EQ(arquivos, 1);

  auto semPasta = (dir.caminho() / "nao_existe" / "eth0").string();
  auto r = substituirArquivo(semPasta, "x");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto.find(semPasta), std::string::npos) << r.error().texto;
  EXPECT_TRUE(r.error().eh(TipoErro::sistema, ENOENT)) << r.error().codigo;
}

TEST(Arquivo, CriaDiretoriosComOsPais) {
  DiretorioTemporario dir;
  auto fundo = dir.caminho() / "a" / "b" / "c";
  ASSERT_TRUE(criarDiretorios(fundo));
  EXPECT_TRUE(std::filesystem::is_directory(fundo));
  EXPECT_TRUE(criarDiretorios(fundo));  // existing: no error
  escreverArquivo(dir.caminho() / "arquivo", "x");
  auto r = criarDiretorios(dir.caminho() / "arquivo" / "sub");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().texto.find("mkdir "), std::string::npos);
  EXPECT_EQ(r.error().tipo, TipoErro::sistema);
  EXPECT_NE(r.error().codigo, 0);
}
