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
  auto registrado = [](Handler h) { return LoggerMiddleware(std::move(h)); };
  auto protegido = [](Handler h) { return AuthMiddleware(LoggerMiddleware(std::move(h))); };
  Roteador r;
  r.registrar("/static/", servidorArquivos("./static", "/static/"));
  r.registrar("/", registrado(RotaIndex));
  r.registrar("/login", registrado(RotaLogin));
  r.registrar("/logout", registrado(RotaLogout));
  r.registrar("/dashboard", protegido(RotaDashboardHTML));
  r.registrar("/api/metrics/device", protegido(RotaAPIMetricsDevice));
  r.registrar("/api/metrics/amostra", protegido(RotaAPIMetricsAmostra));
  r.registrar("/api/metrics/passagem", protegido(RotaAPIMetricsPassagem));
  r.registrar("/api/estacao/disco", protegido(RotaAPIEstacaoDisco));
  r.registrar("/rede", protegido(RotaRedeHTML));
  r.registrar("/api/rede", protegido(RotaAPIRede));
  r.registrar("/amostras", protegido(RotaAmostrasHTML));
  r.registrar("/api/amostras/busca", protegido(RotaAPIFiltroAmostras));
  r.registrar("/faixas", protegido(RotaFaixasHTML));
  r.registrar("/api/faixas/listar", protegido(RotaAPIListarFaixas));
  r.registrar("/api/faixas/gravar", protegido(RotaAPIGravarFaixa));
  r.registrar("/config", protegido(RotaConfigHTML));
  r.registrar("/api/config", protegido(RotaAPIConfig));
  r.registrar("/sistema", protegido(RotaSistemaHTML));
  r.registrar("/api/sistema", protegido(RotaAPISistema));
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

  Erro erro = servirHTTP(rotas, porta);
  encerrarComErro(erro.texto);
}
