// The database settings of a `.env` as the programs resolve them, printed by
// `uploader --config-banco`, and the installer's preparar-banco, which creates
// the station's user from that output: both must read the same password,
// whatever quoting, "export" or comments the file uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/banco.h"
#include "common/configuracao.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {

struct Caso {
  const char* linha;  // the DB_PASS line of the file
  std::string senha;  // what every reader must get
};

// Each one is read differently by a naive line parser.
const std::vector<Caso>& casos() {
  static const std::vector<Caso> c = {
      {"DB_PASS=simples", "simples"},
      {"export DB_PASS=\"com espaço # e cerquilha\"", "com espaço # e cerquilha"},
      {"DB_PASS='aspas \"duplas\" $HOME `id` \\ fim' # comentário", "aspas \"duplas\" $HOME `id` \\ fim"},
      {"DB_PASS=valor # comentário", "valor"},
      {"DB_PASS=d'agua", "d'agua"},
      {"  DB_PASS =  \"duas\\nlinhas\"  ", "duas\nlinhas"},
  };
  return c;
}

// A .env whose password is `linha`, after a commented-out decoy.
std::string textoEnv(const Caso& c, const std::string& usuario, const std::string& nome, const std::string& porta) {
  return "# Banco local\n# DB_PASS=comentada\nDB_USER=" + usuario + "\n" + c.linha + "\nDB_HOST=127.0.0.1\nDB_PORT=" +
         porta + "\nexport DB_NAME='" + nome + "'\n";
}

// Settings that must come from the file, not from the test's environment.
std::map<std::string, std::string> semBanco() {
  return {{"DB_USER", "\x01"}, {"DB_PASS", "\x01"}, {"DB_HOST", "\x01"}, {"DB_PORT", "\x01"}, {"DB_NAME", "\x01"},
          {"API_KEY", "\x01"}, {"API_URL", "\x01"}, {"API_URL_PADRAO", "\x01"}, {"AMOSTRAS_PATH", "\x01"}};
}

// What a POSIX shell's `eval` of the program's output sets DB_PASS to.
std::string senhaPeloShell(const fs::path& saida) {
  DiretorioTemporario dir;
  ProcessoTeste sh("/bin/sh", {"-c", "eval \"$(cat \"$1\")\" && printf %s \"$DB_PASS\"", "sh", saida.string()},
                   dir.caminho(), {});
  auto fim = sh.esperarFim();
  EXPECT_EQ(fim, std::optional<int>(0)) << sh.saidaErro();
  return sh.saidaPadrao();
}

}  // namespace

TEST(ConfiguracaoBanco, FlagDaAOsValoresDoCarregadorDosProgramas) {
  for (const auto& c : casos()) {
    DiretorioTemporario dir;
    std::string texto = textoEnv(c, "usuario_x", "banco_x", "3307");
    escreverArquivo(dir.caminho() / "estacao.env", texto);
    ProcessoTeste uploader(caminhoPrograma("uploader"), {"--config-banco", "estacao.env"}, dir.caminho(), semBanco());
    ASSERT_EQ(uploader.esperarFim(), std::optional<int>(0)) << c.linha << "\n" << uploader.saidaErro();

    auto vars = interpretarArquivoEnv(texto);
    ASSERT_TRUE(vars) << c.linha;
    EXPECT_EQ(vars->at("DB_PASS"), c.senha) << c.linha;

    escreverArquivo(dir.caminho() / "saida", uploader.saidaPadrao());
    EXPECT_EQ(senhaPeloShell(dir.caminho() / "saida"), c.senha) << c.linha << "\n" << uploader.saidaPadrao();
    EXPECT_TRUE(uploader.saidaPadrao().starts_with("DB_USER='usuario_x'\n")) << uploader.saidaPadrao();
    EXPECT_TRUE(uploader.saidaPadrao().ends_with("DB_HOST='127.0.0.1'\nDB_PORT='3307'\nDB_NAME='banco_x'\n"))
        << uploader.saidaPadrao();
  }
}

TEST(ConfiguracaoBanco, ArquivoAusenteOuIlegivelFalha) {
  DiretorioTemporario dir;
  escreverArquivo(dir.caminho() / "quebrado.env", "DB_PASS=x\nlinha sem igual\n");
  for (const char* arquivo : {"nao-existe.env", "quebrado.env"}) {
    ProcessoTeste uploader(caminhoPrograma("uploader"), {"--config-banco", arquivo}, dir.caminho(), semBanco());
    EXPECT_EQ(uploader.esperarFim(), std::optional<int>(1)) << arquivo;
    EXPECT_EQ(uploader.saidaPadrao(), "") << arquivo;
    EXPECT_NE(uploader.saidaErro().find(arquivo), std::string::npos) << uploader.saidaErro();
  }
}

// The installer, run for real against the test server as its root (socket
// login, as on a station), from a copy of the installed layout.
TEST(PrepararBanco, CriaOUsuarioComASenhaQueOUploaderUsa) {
  const char* dirServidor = std::getenv("TEST_DB_DIR");
  ASSERT_NE(dirServidor, nullptr) << "TEST_DB_DIR (the test server's directory) is needed";
  BancoTeste db;  // for the server's port, and to clean up
  const std::string porta = db.config().porta;

  DiretorioTemporario raiz;
  fs::create_directories(raiz.caminho() / "lib" / "estacao");
  fs::create_directories(raiz.caminho() / "share" / "estacao" / "sql");
  fs::create_symlink(caminhoFonte("packaging/preparar-banco"), raiz.caminho() / "lib" / "estacao" / "preparar-banco");
  fs::create_symlink(caminhoPrograma("uploader"), raiz.caminho() / "lib" / "estacao" / "uploader");
  fs::create_symlink(caminhoFonte("sql/schema.sql"), raiz.caminho() / "share" / "estacao" / "sql" / "schema.sql");
  // The client's own option file names the test server's socket.
  escreverArquivo(raiz.caminho() / ".my.cnf", std::string("[client]\nsocket=") + dirServidor + "/sock\n");

  int i = 0;
  for (const auto& c : casos()) {
    const std::string nome = "prep_" + std::to_string(::getpid()) + "_" + std::to_string(i++);
    struct Limpar {
      BancoTeste& db;
      std::string nome;
      ~Limpar() {
        db.sql("DROP USER IF EXISTS '" + nome + "'@'localhost', '" + nome + "'@'127.0.0.1'");
        db.sql("DROP DATABASE IF EXISTS `" + nome + "`");
      }
    } limpar{db, nome};
    DiretorioTemporario trabalho;
    escreverArquivo(trabalho.caminho() / ".env", textoEnv(c, nome, nome, porta));

    auto ambiente = semBanco();
    ambiente["HOME"] = raiz.caminho().string();
    ProcessoTeste preparar((raiz.caminho() / "lib" / "estacao" / "preparar-banco").string(),
                           {(trabalho.caminho() / ".env").string()}, trabalho.caminho(), ambiente);
    ASSERT_EQ(preparar.esperarFim(std::chrono::seconds(60)), std::optional<int>(0))
        << c.linha << "\n" << preparar.saidaErro();
    EXPECT_EQ(preparar.saidaPadrao(), "banco " + nome + " pronto para o usuário " + nome + "\n");

    // The installer's user takes exactly the password the file means ...
    auto cfg = db.config();
    cfg.usuario = cfg.nome = nome;
    cfg.senha = c.senha;
    auto banco = Banco::preparar(cfg);
    ASSERT_TRUE(banco) << c.linha;
    EXPECT_TRUE((*banco)->testar()) << c.linha;
    cfg.senha = c.senha + "x";
    auto errado = Banco::preparar(cfg);
    ASSERT_TRUE(errado);
    EXPECT_FALSE((*errado)->testar()) << c.linha;
    EXPECT_EQ(db.valor("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + nome +
                       "' AND TABLE_NAME = 'leituras_trafego'"),
              "1");

    // ... and the program, started in the working directory, logs in with it.
    ProcessoTeste uploader(caminhoPrograma("uploader"), {}, trabalho.caminho(), semBanco());
    EXPECT_TRUE(uploader.esperarErro("Worker conectado ao MySQL com sucesso.")) << c.linha << "\n" << uploader.saidaErro();
    uploader.matar();
  }
}
