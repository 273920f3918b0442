#include "web/site/rotas.h"

#include "web/http/arquivos.h"
#include "web/acesso/middleware.h"
#include "web/acesso/middleware_origem.h"

namespace estacao {

Roteador montarRotas(ContextoWeb& ctx) {
  using Rota = void (*)(Ctx&, const Req&, Res&);
  auto ligar = [&ctx](Rota rota) { return Tratador([&ctx, rota](const Req& req, Res& res) { rota(ctx, req, res); }); };
  TabelaSessoes& sessoes = ctx.sessoes;
  // Every protected route refuses state-changing requests of other origins
  // after the session check (a refusal is logged on its own line, not as a
  // request); the APIs that read a JSON body also refuse other content types.
  auto registrado = [&](Rota r) { return LoggerMiddleware(ligar(r)); };
  auto registradoNaOrigem = [&](Rota r) { return OrigemMiddleware(LoggerMiddleware(ligar(r))); };
  auto protegido = [&](Rota r) { return AuthMiddleware(sessoes, OrigemMiddleware(LoggerMiddleware(ligar(r)))); };
  auto protegidoJSON = [&](Rota r) {
    return AuthMiddleware(sessoes, OrigemMiddleware(LoggerMiddleware(ExigeJSON(ligar(r)))));
  };
  // The same checks as gates, on the head alone, so that a refused request is
  // answered before its body is read: session, then origin, then body type.
  Porteiro portaoProtegido = [&sessoes](Requisicao& req, Resposta& res) {
    return recusarSemSessao(sessoes, req, res) || recusarOutraOrigem(req, res);
  };
  Porteiro portaoJSON = [&sessoes](Requisicao& req, Resposta& res) {
    return recusarSemSessao(sessoes, req, res) || recusarOutraOrigem(req, res) || recusarTipoNaoJSON(req, res);
  };
  // An export also needs one of the few places (see web/acesso/vagas_exportacao.h).
  VagasExportacao& vagas = ctx.exportacoes;
  Porteiro portaoExportacao = [&sessoes, &vagas](Requisicao& req, Resposta& res) {
    return recusarSemSessao(sessoes, req, res) || recusarOutraOrigem(req, res) ||
           recusarSemVagaExportacao(vagas, req, res);
  };
  // Queues: pages, files and the login page never wait behind the database;
  // the health checks have threads of their own; exports wait only for
  // one another.
  constexpr auto leve = FilaRota::leve, saude = FilaRota::saude, exportacao = FilaRota::exportacao;
  Roteador r;
  r.registrar("/static/", servidorArquivos(ctx.config.caminhos.estaticos, "/static/"), {}, leve, false);
  r.registrar("/", registrado(RotaIndex), {}, leve, false);
  r.registrar("/login", registradoNaOrigem(RotaLogin), recusarOutraOrigem);
  r.registrar("/logout", registradoNaOrigem(RotaLogout), recusarOutraOrigem, leve);
  r.registrar("/logout/todas", registradoNaOrigem(RotaLogoutTodas), recusarOutraOrigem, leve);
  r.registrar("/dashboard", protegido(RotaDashboardHTML), portaoProtegido, leve);
  r.registrar("/api/metrics/device", protegido(RotaAPIMetricsDevice), portaoProtegido);
  r.registrar("/api/metrics/amostra", protegido(RotaAPIMetricsAmostra), portaoProtegido);
  r.registrar("/api/metrics/passagem", protegido(RotaAPIMetricsPassagem), portaoProtegido);
  r.registrar("/api/estacao/disco", protegido(RotaAPIEstacaoDisco), portaoProtegido);
  r.registrar("/rede", protegido(RotaRedeHTML), portaoProtegido, leve);
  r.registrar("/api/rede", protegidoJSON(RotaAPIRede), portaoJSON);
  r.registrar("/amostras", protegido(RotaAmostrasHTML), portaoProtegido, leve);
  r.registrar("/api/amostras/busca", protegido(RotaAPIFiltroAmostras), portaoProtegido);
  r.registrar("/faixas", protegido(RotaFaixasHTML), portaoProtegido, leve);
  r.registrar("/api/faixas/listar", protegido(RotaAPIListarFaixas), portaoProtegido);
  r.registrar("/api/faixas/gravar", protegidoJSON(RotaAPIGravarFaixa), portaoJSON);
  r.registrar("/config", protegido(RotaConfigHTML), portaoProtegido, leve);
  r.registrar("/api/config", protegidoJSON(RotaAPIConfig), portaoJSON);
  r.registrar("/sistema", protegido(RotaSistemaHTML), portaoProtegido, leve);
  r.registrar("/api/sistema", protegidoJSON(RotaAPISistema), portaoJSON);
  r.registrar("/api/trafego/hoje", protegido(RotaAPITrafegoHoje), portaoProtegido);
  r.registrar("/api/amostras/janela", protegido(RotaAPIAmostraJanela), portaoProtegido);
  r.registrar("/api/amostras/arquivo", protegido(RotaAPIAmostraArquivo), portaoProtegido);
  r.registrar("/api/amostras/csv", protegido(RotaAPIAmostrasCSV), portaoExportacao, exportacao);
  r.registrar("/api/passagens/csv", protegido(RotaAPIPassagensCSV), portaoExportacao, exportacao);
  r.registrar("/api/estacao/banco", registrado(RotaAPIEstacaoBanco), {}, saude);
  r.registrar("/api/estacao/fatos", protegido(RotaAPIEstacaoFatos), portaoProtegido, saude);
  r.registrar("/api/usuario/senha", protegidoJSON(RotaAPITrocarSenha), portaoJSON);
  r.registrar("/api/faixas/saude", protegido(RotaAPISaudeFaixas), portaoProtegido, saude);
  r.registrar("/api/envio/saude", protegido(RotaAPIEnvioSaude), portaoProtegido, saude);
  r.registrar("/ocorrencias", protegido(RotaOcorrenciasHTML), portaoProtegido, leve);
  r.registrar("/api/ocorrencias/busca", protegido(RotaAPIOcorrenciasBusca), portaoProtegido);
  r.registrar("/api/ocorrencias/tipos", protegido(RotaAPIOcorrenciasTipos), portaoProtegido);
  return r;
}

}  // namespace estacao
