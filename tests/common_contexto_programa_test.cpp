// How every program opens its pool at start (abrirBancoPrograma) and the
// context built on it (abrirPrograma): the program's own lines with the
// connection's fields, the test that ends the start when the server does not
// answer, and none where the program starts without a database.
#include <gtest/gtest.h>

#include <string>

#include "common/contexto_programa.h"
#include "tests/apoio/banco_teste.h"
#include "tests/apoio/captura_erro.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"

using namespace estacao;

namespace {

// A server nobody listens on: every connection is refused at once.
ConfiguracaoBanco semServidor() {
  return ConfiguracaoBanco{.usuario = "estacao", .senha = "estacao", .host = "127.0.0.1",
                           .porta = std::to_string(portaFechada()), .nome = "estacao"};
}

const AberturaBanco kTestada{.limites = LimitesPool{3, 1, std::chrono::seconds(60)},
                             .testar = true,
                             .anuncio = "[DB] Conectando em {host}:{porta}/{nome}",
                             .falhaPreparo = "preparo falhou: {erro}",
                             .falhaTeste = "[DB] Sem conexão com {host}: {erro}",
                             .sucesso = "pronto em {nome}"};

struct Configuracao {
  ConfiguracaoBanco banco;
  int numero = 0;
};

TEST(AbrirBancoPrograma, ServidorQueNaoRespondeEncerraComALinhaDoPrograma) {
  DiretorioTemporario dir;
  const auto marca = dir.caminho() / "antes";
  const ConfiguracaoBanco config = semServidor();
  AberturaBanco abertura = kTestada;
  // The hook runs before the line (the collector's LED), and the status is 1.
  abertura.antesDeEncerrar = [&] { escreverArquivo(marca, "led"); };
  EXPECT_EXIT((void)abrirBancoPrograma(config, abertura), ::testing::ExitedWithCode(1),
              "\\[DB\\] Conectando em 127\\.0\\.0\\.1:" + config.porta +
                  "/estacao\n.*\\[DB\\] Sem conexão com 127\\.0\\.0\\.1: .+");
  EXPECT_EQ(lerArquivo(marca), "led");

  // Settings that make no pool end the start too, with the program's other
  // line, whether or not it tests the connection.
  for (bool testar : {true, false}) {
    ConfiguracaoBanco ruim = config;
    ruim.porta = "porta-ruim";
    abertura.testar = testar;
    EXPECT_EXIT((void)abrirBancoPrograma(ruim, abertura), ::testing::ExitedWithCode(1),
                "preparo falhou: invalid port \"porta-ruim\" in DB_PORT\n");
  }
}

TEST(AbrirBancoPrograma, SemTesteComecaSemBancoESemConexao) {
  // sampler and amostra: an unreachable server does not stop the start, and
  // nothing connects until the first statement.
  CapturaErro erro;
  auto banco = abrirBancoPrograma(semServidor(), AberturaBanco{.testar = false, .falhaPreparo = "Erro banco: {erro}",
                                                              .sucesso = "iniciado {host}"});
  ASSERT_TRUE(banco);
  EXPECT_EQ(banco->conexoesAbertas(), 0);
  EXPECT_NE(erro.texto().find(" iniciado 127.0.0.1\n"), std::string::npos) << erro.texto();
  EXPECT_EQ(erro.contar("\n"), 1u) << erro.texto();
  // The first statement fails as an operation's failure, not as the end of the process.
  EXPECT_FALSE(banco->consultarLinha("SELECT 1"));
}

TEST(AbrirPrograma, ContextoComOPoolTestadoEAsCosturasReais) {
  BancoTeste bt;
  CapturaErro erro;
  auto programa = abrirPrograma<ContextoPrograma<Configuracao>>(Configuracao{bt.config(), 7}, kTestada);
  const auto& ctx = programa.contexto;
  EXPECT_EQ(&ctx.banco, programa.pool.get());
  EXPECT_EQ(ctx.config.numero, 7);
  EXPECT_EQ(&ctx.relogio, &relogioSistema());
  EXPECT_EQ(&ctx.monotonico, &relogioMonotonicoSistema());
  EXPECT_EQ(&ctx.comandos, &executorComandosSistema());
  // The test at start opened one connection, kept for the first statement.
  EXPECT_EQ(ctx.banco.conexoesAbertas(), 1);
  auto um = ctx.banco.consultarLinha("SELECT 1");
  ASSERT_TRUE(um) << um.error().texto;
  const std::string log = erro.texto();
  EXPECT_NE(log.find(" [DB] Conectando em " + bt.config().host + ":" + bt.config().porta + "/" + bt.config().nome + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" pronto em " + bt.config().nome + "\n"), std::string::npos) << log;
}

}  // namespace
