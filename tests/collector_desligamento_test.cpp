// One poll of the shutdown request, with a recording fake "sudo" first in the
// command runner's search path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "collector/desligamento.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace fs = std::filesystem;

namespace {
// A fake program in a directory of its own, and the real command runner with
// that directory first in its search path: the fake appends its arguments as
// one line to `registro` and exits with `status`.
class ComandoFalso {
 public:
  ComandoFalso(const std::string& nome, int status)
      : registro_(dir_.caminho() / (nome + ".log")),
        comandos_(dir_.caminho().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")) {
    fs::path script = dir_.caminho() / nome;
    escreverArquivo(script, "#!/bin/sh\necho \"$*\" >> '" + registro_.string() + "'\nexit " + std::to_string(status) + "\n");
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string chamadas() const { return lerArquivo(registro_); }
  const ExecutorComandos& comandos() const { return comandos_; }

 private:
  DiretorioTemporario dir_;
  fs::path registro_;
  ExecutorComandosSistema comandos_;
};

TEST(PedidoDesligamento, SoOValorUmDesliga) {
  struct Caso {
    const char* nome;
    const char* preparo;  // SQL run before the poll
    bool atende;
    const char* flagDepois;  // "" when the row is gone
  };
  const Caso casos[] = {
      {"pedido", "UPDATE configuracoes_sistema SET solicita_desligamento = 1 WHERE id = 1", true, "0"},
      {"valor 2", "UPDATE configuracoes_sistema SET solicita_desligamento = 2 WHERE id = 1", false, "2"},
      {"sem pedido", "UPDATE configuracoes_sistema SET solicita_desligamento = 0 WHERE id = 1", false, "0"},
      {"pedido em outra linha", "UPDATE configuracoes_sistema SET id = 2, solicita_desligamento = 1", false, ""},
      {"consulta falha", "UPDATE configuracoes_sistema SET solicita_desligamento = 1; "
                         "RENAME TABLE configuracoes_sistema TO configuracoes_fora", false, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    BancoTeste bt;
    bt.sql(c.preparo);
    ComandoFalso sudo("sudo", 1);
    std::string flagNoMomento, flagAntesDoComando, chamadasAntesDoComando = "-";
    AcaoDesligamento acao{"sudo", {"shutdown", "-h", "now"},
                          [&] { flagNoMomento = bt.valor("SELECT solicita_desligamento FROM configuracoes_sistema"); },
                          [&] {
                            flagAntesDoComando = bt.valor("SELECT solicita_desligamento FROM configuracoes_sistema");
                            chamadasAntesDoComando = sudo.chamadas();
                          }};
    CapturaErro erro;
    EXPECT_EQ(atenderPedidoDesligamento(bt.banco(), acao, sudo.comandos()), c.atende);
    if (c.atende) {
      EXPECT_EQ(sudo.chamadas(), "shutdown -h now\n");
      EXPECT_EQ(flagNoMomento, "1") << "the LEDs are set before the request is cleared";
      EXPECT_EQ(flagAntesDoComando, "0") << "the write queue is saved after the request is cleared";
      EXPECT_EQ(chamadasAntesDoComando, "") << "... and before the power command runs";
      std::string saida = erro.texto();
      EXPECT_NE(saida.find(" Pedido de SHUTDOWN recebido. Desligando...\n"), std::string::npos) << saida;
      // The command failed (status 1); the request stays cleared and is not taken again.
      EXPECT_FALSE(atenderPedidoDesligamento(bt.banco(), acao, sudo.comandos()));
      EXPECT_EQ(sudo.chamadas(), "shutdown -h now\n");
    } else {
      EXPECT_EQ(sudo.chamadas(), "");
      EXPECT_EQ(flagNoMomento, "");
      EXPECT_EQ(chamadasAntesDoComando, "-");
      EXPECT_EQ(erro.texto(), "");
    }
    if (*c.flagDepois) {
      EXPECT_EQ(bt.valor("SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1"), c.flagDepois);
    }
  }
}

}  // namespace
