#include "web/site/rotas.h"

#include "web/acesso/middleware.h"
#include "web/acesso/middleware_origem.h"
#include "web/http/arquivos.h"

namespace estacao {

Roteador montarRotas(ContextoWeb& ctx) {
  using Rota = void (*)(Ctx&, const Req&, Res&);
  auto ligar = [&ctx](Rota rota) { return Tratador([&ctx, rota](const Req& req, Res& res) { rota(ctx, req, res); }); };
  TabelaSessoes& sessoes = ctx.sessoes;
  VagasExportacao& vagas = ctx.exportacoes;
  // The checks, each on the request's head so that a refused request is
  // answered before its body is read: a live session, then the origin of a
  // state-changing request (a refusal is logged on its own line, not as a
  // request), then, for the APIs that read a JSON body, the body's type; an
  // export also needs one of the few places (see web/acesso/vagas_exportacao.h).
  const Verificacao sessao = verificar([&sessoes](const Req& req, Res& res) { return recusarSemSessao(sessoes, req, res); });
  const Verificacao origem = verificar(recusarOutraOrigem);
  const Verificacao json = verificar(recusarTipoNaoJSON);
  const Verificacao vaga = reservar([&vagas](Req& req, Res& res) { return recusarSemVagaExportacao(vagas, req, res); });
  const std::vector<Verificacao> protegida{sessao, origem}, protegidaJSON{sessao, origem, json},
      exportacao{sessao, origem, vaga};
  const std::vector<std::string> qualquer, soPOST{"POST"}, leituraEGravacao{"GET", "POST"};
  // Queues: pages, files and the login page never wait behind the database;
  // the health checks have threads of their own; exports wait only for
  // one another.
  constexpr FilaRota geral = FilaRota::geral, leve = FilaRota::leve, saude = kFilaSaude,
                     filaExportacao = kFilaExportacao;
  // Every route but the static files is logged ("[METHOD] path — duration"),
  // a 405 included.
  Roteador r(LoggerMiddleware);
  auto rota = [&](std::string padrao, const std::vector<std::string>& metodos, Rota tratador,
                  const std::vector<Verificacao>& verificacoes, FilaRota fila = FilaRota::geral) {
    r.registrar({std::move(padrao), metodos, ligar(tratador), verificacoes, fila, true, true});
  };
  r.registrar({"/static/", qualquer, servidorArquivos(ctx.config.caminhos.estaticos, "/static/"), {}, leve, false, false});
  r.registrar({"/", qualquer, ligar(RotaIndex), {}, leve, false, true});
  rota("/login", soPOST, RotaLogin, {origem}, geral);
  rota("/logout", qualquer, RotaLogout, {origem}, leve);
  // Only a POST ends every session: a link or an image of another page must not.
  rota("/logout/todas", soPOST, RotaLogoutTodas, {origem}, leve);
  rota("/dashboard", qualquer, RotaDashboardHTML, protegida, leve);
  rota("/api/metrics/device", qualquer, RotaAPIMetricsDevice, protegida);
  rota("/api/metrics/amostra", qualquer, RotaAPIMetricsAmostra, protegida);
  rota("/api/metrics/passagem", qualquer, RotaAPIMetricsPassagem, protegida);
  rota("/api/estacao/disco", qualquer, RotaAPIEstacaoDisco, protegida);
  rota("/rede", qualquer, RotaRedeHTML, protegida, leve);
  rota("/api/rede", leituraEGravacao, RotaAPIRede, protegidaJSON);
  rota("/amostras", qualquer, RotaAmostrasHTML, protegida, leve);
  rota("/api/amostras/busca", qualquer, RotaAPIFiltroAmostras, protegida);
  rota("/faixas", qualquer, RotaFaixasHTML, protegida, leve);
  rota("/api/faixas/listar", qualquer, RotaAPIListarFaixas, protegida);
  rota("/api/faixas/gravar", soPOST, RotaAPIGravarFaixa, protegidaJSON);
  rota("/config", qualquer, RotaConfigHTML, protegida, leve);
  rota("/api/config", leituraEGravacao, RotaAPIConfig, protegidaJSON);
  rota("/sistema", qualquer, RotaSistemaHTML, protegida, leve);
  rota("/api/sistema", soPOST, RotaAPISistema, protegidaJSON);
  rota("/api/trafego/hoje", qualquer, RotaAPITrafegoHoje, protegida);
  rota("/api/amostras/janela", qualquer, RotaAPIAmostraJanela, protegida);
  rota("/api/amostras/arquivo", qualquer, RotaAPIAmostraArquivo, protegida);
  rota("/api/amostras/csv", qualquer, RotaAPIAmostrasCSV, exportacao, filaExportacao);
  rota("/api/passagens/csv", qualquer, RotaAPIPassagensCSV, exportacao, filaExportacao);
  // Its answer takes at most the check's own deadline (web/site/estado_banco.h),
  // on threads no database read can hold.
  rota("/api/estacao/banco", qualquer, RotaAPIEstacaoBanco, {}, kFilaEstadoBanco);
  rota("/api/estacao/fatos", qualquer, RotaAPIEstacaoFatos, protegida, saude);
  rota("/api/usuario/senha", soPOST, RotaAPITrocarSenha, protegidaJSON);
  rota("/api/faixas/saude", qualquer, RotaAPISaudeFaixas, protegida, saude);
  rota("/api/envio/saude", qualquer, RotaAPIEnvioSaude, protegida, saude);
  rota("/ocorrencias", qualquer, RotaOcorrenciasHTML, protegida, leve);
  rota("/api/ocorrencias/busca", qualquer, RotaAPIOcorrenciasBusca, protegida);
  rota("/api/ocorrencias/tipos", qualquer, RotaAPIOcorrenciasTipos, protegida);
  // Maintenance (web/manutencao/): the link to the central server tested now,
  // the station's clock, the programs' log and the settings' backup.
  rota("/api/central/pedido", leituraEGravacao, RotaAPIPedidoCentral, protegidaJSON);
  rota("/api/estacao/hora", qualquer, RotaAPIEstacaoHora, protegida, leve);
  rota("/api/estacao/relogio", qualquer, RotaAPIEstacaoRelogio, protegida);
  rota("/api/sistema/registros", qualquer, RotaAPIRegistros, protegida);
  rota("/api/sistema/configuracao", qualquer, RotaAPICopiaConfiguracao, protegida);
  rota("/api/sistema/configuracao/previa", soPOST, RotaAPIPreviaConfiguracao, protegidaJSON);
  rota("/api/sistema/configuracao/restaurar", soPOST, RotaAPIRestaurarConfiguracao, protegidaJSON);
  // The lanes page's set-up: all lanes at once, a lane's recent passages and
  // the loop distance from a test vehicle.
  rota("/api/faixas/placa", qualquer, RotaAPIFaixasPlaca, protegida);
  rota("/api/faixas/gravar-todas", soPOST, RotaAPIGravarFaixasLote, protegidaJSON);
  rota("/api/faixas/passagens", qualquer, RotaAPIPassagensFaixa, protegida);
  rota("/api/faixas/calibrar", soPOST, RotaAPICalibrarFaixa, protegidaJSON);
  // Live: the stream's handler only registers the viewer (the site's one
  // live reader feeds every stream), so it waits with the pages.
  rota("/aovivo", qualquer, RotaAoVivoHTML, protegida, leve);
  rota("/api/aovivo/fluxo", std::vector<std::string>{"GET"}, RotaAPIAoVivoFluxo, protegida, leve);
  // Any day's traffic by hour, and a week by day.
  rota("/api/trafego/dia", qualquer, RotaAPITrafegoDia, protegida);
  rota("/api/trafego/semana", qualquer, RotaAPITrafegoSemana, protegida);
  // Exports for a spreadsheet set to Brazilian Portuguese.
  rota("/api/amostras/planilha", qualquer, RotaAPIAmostrasPlanilha, exportacao, filaExportacao);
  rota("/api/passagens/planilha", qualquer, RotaAPIPassagensPlanilha, exportacao, filaExportacao);
  // The daily report to print.
  rota("/relatorio", qualquer, RotaRelatorioHTML, protegida, leve);
  rota("/api/relatorio/dia", qualquer, RotaAPIRelatorioDia, protegida);
  rota("/api/relatorio/local", leituraEGravacao, RotaAPIRelatorioLocal, protegidaJSON);
  return r;
}

}  // namespace estacao
