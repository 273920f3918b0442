// The samples job's schedule: every five minutes unless ENVIO_AMOSTRAS_CRON
// gives another cron expression; an unset, empty or unparsable value keeps
// the five minutes. Checked from the setting as read to the firings of the
// real job on a simulated clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/apoio/captura_erro.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"
#include "tests/apoio/zona.h"
#include "uploader/agenda.h"
#include "uploader/agendador.h"
#include "uploader/inicializacao.h"
#include "uploader/opcoes_uploader.h"
#include "tests/apoio/opcoes.h"

using namespace estacao;

namespace {

struct CasoAgenda {
  std::optional<std::string> valor;  // ENVIO_AMOSTRAS_CRON; nullopt: unset
  std::string lido;                  // the setting as read
  bool avisa;                        // a log line names the bad value
  size_t execucoes;                  // firings of the samples job from 10:00:30 to 10:10:00
};

TEST(AgendaAmostras, ConfiguracaoLidaEExecucoesDoJobNumRelogioSimulado) {
  ComZona z("America/Sao_Paulo");
  const CasoAgenda casos[] = {
      {std::nullopt, "*/5 * * * *", false, 2},
      {"", "*/5 * * * *", false, 2},
      {"* * * * *", "* * * * *", false, 10},
      {"*/2 * * * *", "*/2 * * * *", false, 5},
      {"7 * * * *", "7 * * * *", false, 1},
      {"*/5 * * *", "*/5 * * * *", true, 2},
      {"a cada minuto", "*/5 * * * *", true, 2},
  };
  for (const auto& caso : casos) {
    const std::string nome = caso.valor ? "\"" + *caso.valor + "\"" : "(sem variável)";
    std::map<std::string, std::string> textos;
    if (caso.valor) textos["ENVIO_AMOSTRAS_CRON"] = *caso.valor;
    std::optional<ConfiguracaoUploader> config;
    {
      CapturaErro erro;
      config = lerConfiguracaoUploader(opcoesDe(opcoesUploader(), textos));
      EXPECT_EQ(erro.contar("ENVIO_AMOSTRAS_CRON inválido"), caso.avisa ? 1u : 0u) << nome << erro.texto();
    }
    EXPECT_EQ(config->envioAmostrasCron, caso.lido) << nome;

    // The real jobs with a database that refuses every connection: each
    // firing of the samples job logs once, its failed read, or a skip when
    // the previous run is still going.
    auto semBanco = Banco::preparar(ConfiguracaoBanco{.usuario = "estacao", .senha = "estacao", .host = "127.0.0.1",
                                                      .porta = std::to_string(portaFechada()), .nome = "estacao"});
    ASSERT_TRUE(semBanco) << semBanco.error().texto;
    ConfiguracaoUploader soCron;
    soCron.envioAmostrasCron = config->envioAmostrasCron;
    const ContextoUploader ctx(std::move(soCron), **semBanco);
    RelogioFixo relogio(instanteLocal(2025, 3, 5, 10, 0, 30));
    const Instante horizonte = instanteLocal(2025, 3, 5, 10, 10, 0);
    std::atomic<bool> acabou{false};  // the schedule reached the horizon
    Agendador agendador(relogio, [&](Instante ate) {
      if (ate > horizonte) {
        acabou = true;
        return false;
      }
      if (!esperarAte([] { return execucoesEmAndamento() == 0; })) return false;
      relogio.definir(ate);
      return true;
    });
    CapturaErro erro;
    registrarTarefas(agendador, ctx);
    agendador.iniciar();
    auto disparos = [&] {
      return erro.contar("Erro ao buscar amostras") + erro.contar("Execução anterior de enviarAmostras");
    };
    bool fim = esperarAte(
        [&] { return disparos() >= caso.execucoes && execucoesEmAndamento() == 0 && acabou.load(); });
    agendador.parar();
    // No firing may outlive this case's context and clock.
    agendador.esperarDisparos();
    ASSERT_EQ(execucoesEmAndamento(), 0);
    EXPECT_TRUE(fim) << nome << erro.texto();
    EXPECT_EQ(disparos(), caso.execucoes) << nome << erro.texto();
  }
}

}  // namespace
