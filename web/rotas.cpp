/*
 * Builds the site's router. Each route function is bound to the shared context and wrapped in the
 * middleware its access needs, and most protected routes also get a gate that checks the request
 * head before any body is read. Wrappers run outermost first, so a protected request meets the
 * session check, then the origin check, then logging, then the JSON body check.
 */
#include "web/rotas.h"

#include "web/arquivos.h"
#include "web/middleware.h"
#include "web/middleware_origem.h"

namespace estacao {

Roteador montarRotas(ContextoWeb& ctx) {
  using Rota = void (*)(Ctx&, const Req&, Res&);
  // Captures the context by reference, so it must outlive the router and every handler built here.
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
  Porteiro portaoProtegido = [&sessoes](const Requisicao& req, Resposta& res) {
    // The || stops at the first check that returns true, so a request refused for its session is
    // never checked for origin.
    return recusarSemSessao(sessoes, req, res) || recusarOutraOrigem(req, res);
  };
  Porteiro portaoJSON = [&sessoes](const Requisicao& req, Resposta& res) {
    return recusarSemSessao(sessoes, req, res) || recusarOutraOrigem(req, res) || recusarTipoNaoJSON(req, res);
  };
  Roteador r;
  // A subtree pattern serving files from the static directory, with no logging or session.
  r.registrar("/static/", servidorArquivos(ctx.config.caminhos.estaticos, "/static/"));
  // "/" is a subtree in the router, so the index also takes every path no other pattern matches.
  r.registrar("/", registrado(RotaIndex));
  // Login and logout need no session, only the origin check, which also serves as their gate.
  r.registrar("/login", registradoNaOrigem(RotaLogin), recusarOutraOrigem);
  r.registrar("/logout", registradoNaOrigem(RotaLogout), recusarOutraOrigem);
  r.registrar("/dashboard", protegido(RotaDashboardHTML), portaoProtegido);
  r.registrar("/api/metrics/device", protegido(RotaAPIMetricsDevice), portaoProtegido);
  r.registrar("/api/metrics/amostra", protegido(RotaAPIMetricsAmostra), portaoProtegido);
  r.registrar("/api/metrics/passagem", protegido(RotaAPIMetricsPassagem), portaoProtegido);
  r.registrar("/api/estacao/disco", protegido(RotaAPIEstacaoDisco), portaoProtegido);
  r.registrar("/rede", protegido(RotaRedeHTML), portaoProtegido);
  // Routes that read a JSON body pair protegidoJSON with portaoJSON, so the content type is
  // checked on the head and again in the wrapped handler.
  r.registrar("/api/rede", protegidoJSON(RotaAPIRede), portaoJSON);
  r.registrar("/amostras", protegido(RotaAmostrasHTML), portaoProtegido);
  r.registrar("/api/amostras/busca", protegido(RotaAPIFiltroAmostras), portaoProtegido);
  r.registrar("/faixas", protegido(RotaFaixasHTML), portaoProtegido);
  r.registrar("/api/faixas/listar", protegido(RotaAPIListarFaixas), portaoProtegido);
  r.registrar("/api/faixas/gravar", protegidoJSON(RotaAPIGravarFaixa), portaoJSON);
  r.registrar("/config", protegido(RotaConfigHTML), portaoProtegido);
  r.registrar("/api/config", protegidoJSON(RotaAPIConfig), portaoJSON);
  r.registrar("/sistema", protegido(RotaSistemaHTML), portaoProtegido);
  r.registrar("/api/sistema", protegidoJSON(RotaAPISistema), portaoJSON);
  r.registrar("/api/trafego/hoje", protegido(RotaAPITrafegoHoje), portaoProtegido);
  r.registrar("/api/amostras/janela", protegido(RotaAPIAmostraJanela), portaoProtegido);
  r.registrar("/api/amostras/arquivo", protegido(RotaAPIAmostraArquivo), portaoProtegido);
  r.registrar("/api/amostras/csv", protegido(RotaAPIAmostrasCSV), portaoProtegido);
  r.registrar("/api/passagens/csv", protegido(RotaAPIPassagensCSV), portaoProtegido);
  // Unlike every other /api/ route, this one is answered with no session, origin check or gate,
  // and is only logged.
  r.registrar("/api/estacao/banco", registrado(RotaAPIEstacaoBanco));
  r.registrar("/api/estacao/fatos", protegido(RotaAPIEstacaoFatos), portaoProtegido);
  r.registrar("/api/usuario/senha", protegidoJSON(RotaAPITrocarSenha), portaoJSON);
  r.registrar("/api/faixas/saude", protegido(RotaAPISaudeFaixas), portaoProtegido);
  r.registrar("/api/envio/saude", protegido(RotaAPIEnvioSaude), portaoProtegido);
  r.registrar("/ocorrencias", protegido(RotaOcorrenciasHTML), portaoProtegido);
  r.registrar("/api/ocorrencias/busca", protegido(RotaAPIOcorrenciasBusca), portaoProtegido);
  r.registrar("/api/ocorrencias/tipos", protegido(RotaAPIOcorrenciasTipos), portaoProtegido);
  return r;
}

}  // namespace estacao
