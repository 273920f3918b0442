// web: the station's administration server.
#include <csignal>
#include <cstdio>
#include <string>

#include "common/configuracao.h"
#include "common/log.h"
#include "web/arquivos.h"
#include "web/database.h"
#include "web/handlers.h"
#include "web/middleware.h"
#include "web/middleware_origem.h"
#include "web/paginas.h"
#include "web/roteador.h"
#include "web/servidor.h"

namespace {

void imprimirBanner(const std::string& porta) {
  const std::string linha(40, '=');
  std::string texto = linha + "\n";
  texto += "  Servidor IoT iniciado — porta  " + porta + "\n";
  texto += "  http://localhost:  " + porta + "\n";
  texto += linha + "\n";
  std::fputs(texto.c_str(), stdout);
  std::fflush(stdout);
}

Roteador montarRotas() {
  // Every protected route refuses state-changing requests of other origins
  // after the session check (a refusal is logged on its own line, not as a
  // request); the APIs that read a JSON body also refuse other content types.
  auto registrado = [](Handler h) { return LoggerMiddleware(std::move(h)); };
  auto registradoNaOrigem = [](Handler h) { return OrigemMiddleware(LoggerMiddleware(std::move(h))); };
  auto protegido = [](Handler h) { return AuthMiddleware(OrigemMiddleware(LoggerMiddleware(std::move(h)))); };
  auto protegidoJSON = [](Handler h) {
    return AuthMiddleware(OrigemMiddleware(LoggerMiddleware(ExigeJSON(std::move(h)))));
  };
  // The same checks as gates, on the head alone, so that a refused request is
  // answered before its body is read: session, then origin, then body type.
  Porteiro portaoProtegido = [](const Requisicao& req, Resposta& res) {
    return recusarSemSessao(req, res) || recusarOutraOrigem(req, res);
  };
  Porteiro portaoJSON = [](const Requisicao& req, Resposta& res) {
    return recusarSemSessao(req, res) || recusarOutraOrigem(req, res) || recusarTipoNaoJSON(req, res);
  };
  Roteador r;
  r.registrar("/static/", servidorArquivos("./static", "/static/"));
  r.registrar("/", registrado(RotaIndex));
  r.registrar("/login", registradoNaOrigem(RotaLogin), recusarOutraOrigem);
  r.registrar("/logout", registradoNaOrigem(RotaLogout), recusarOutraOrigem);
  r.registrar("/dashboard", protegido(RotaDashboardHTML), portaoProtegido);
  r.registrar("/api/metrics/device", protegido(RotaAPIMetricsDevice), portaoProtegido);
  r.registrar("/api/metrics/amostra", protegido(RotaAPIMetricsAmostra), portaoProtegido);
  r.registrar("/api/metrics/passagem", protegido(RotaAPIMetricsPassagem), portaoProtegido);
  r.registrar("/api/estacao/disco", protegido(RotaAPIEstacaoDisco), portaoProtegido);
  r.registrar("/rede", protegido(RotaRedeHTML), portaoProtegido);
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
  return r;
}

}  // namespace

int main() {
  // A client that hangs up mid-reply must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  const std::string base = "templates/base.html";
  PageTemplate& p = paginas();
  p.Dashboard = mustParse(base, "templates/dashboard.html");
  p.Rede = mustParse(base, "templates/rede.html");
  p.Amostras = mustParse(base, "templates/amostras.html");
  p.Faixas = mustParse(base, "templates/faixas.html");
  p.Config = mustParse(base, "templates/config.html");
  p.Sistema = mustParse(base, "templates/sistema.html");

  InitDatabase();

  Roteador rotas = montarRotas();
  std::string porta = lerVariavelOu("API_PORT", "8080");
  imprimirBanner(porta);

  Erro erro = servirHTTP(rotas, porta, lerLimitesServidor());
  encerrarComErro(erro.texto);
}
