// The site in this process on a MariaDB server of the test's own
// (ServidorProprio), so a test can stop the database under the running site
// and start it again. Requests are answered as SiteLocal answers them; the
// log is this process's standard error.
#pragma once

#include <memory>
#include <string>

#include "tests/apoio/servidor_proprio.h"
#include "tests/web_site_local.h"

namespace estacao {

class SiteProprio {
 public:
  SiteProprio() {
    if (servidor.porta() == 0 || !servidor.carregarSchema()) return;
    setenv("AMOSTRAS_PATH", (dir_.caminho() / "amostras").c_str(), 1);
    ConfiguracaoWeb config = lerConfiguracaoWeb();
    config.banco = servidor.config();
    config.senhaAdmin = kSenhaAdminTeste;
    config.caminhos.modelos = caminhoFonte("templates");
    config.caminhos.estaticos = caminhoFonte("static");
    ModelosPaginas paginas = compilarPaginas(config.caminhos.modelos);
    pool_ = abrirBancoWeb(config.banco, config.senhaAdmin);
    ctx = std::make_unique<ContextoWeb>(std::move(config), *pool_, std::move(paginas));
    rotas_ = std::make_unique<Roteador>(montarRotas(*ctx));
    auto r = pedir("POST", "/login", "username=admin&password=" + std::string(kSenhaAdminTeste),
                   "application/x-www-form-urlencoded");
    std::string cookie = r->get_header_value("Set-Cookie");
    const std::string prefixo = std::string(kCookieSessao) + "=";
    if (cookie.rfind(prefixo, 0) == 0) token = cookie.substr(prefixo.size(), cookie.find(';') - prefixo.size());
  }
  ~SiteProprio() { unsetenv("AMOSTRAS_PATH"); }

  bool pronto() const { return ctx && !token.empty(); }

  // As the server answers it: the head's checks, then the route; `comSessao`
  // false sends no cookie.
  httplib::Result pedir(const std::string& metodo, const std::string& caminho, const std::string& corpo = "",
                        const std::string& tipo = kTipoJSON, bool comSessao = true) const {
    Requisicao req;
    req.metodo = metodo;
    req.alvo = alvoComoCliente(caminho);
    req.caminho = decodificarURL(std::string_view(req.alvo).substr(0, req.alvo.find('?')), false);
    req.enderecoRemoto = "127.0.0.1";
    req.portaRemota = 40000;
    req.definirCabecalho("Host", "127.0.0.1:8080");
    if (comSessao && !token.empty()) req.definirCabecalho("Cookie", std::string(kCookieSessao) + "=" + token);
    if (metodo == "POST" || metodo == "PUT") {
      req.definirCabecalho("Content-Type", tipo);
      req.definirCabecalho("Content-Length", std::to_string(corpo.size()));
      req.corpo = corpo;
    }
    Resposta res;
    if (!rotas_->antesDoCorpo(req, res)) {
      if (ehMultipart(req.cabecalho("Content-Type"))) req.partes = lerMultipart(req.cabecalho("Content-Type"), req.corpo);
      try {
        rotas_->atender(req, res);
      } catch (const std::exception&) {
        res = Resposta{};
        responderErroTexto(res, 500, "500 Internal Server Error");
      }
    }
    aplicarIntervaloBytes(req, res);
    auto resposta = std::make_unique<httplib::Response>();
    resposta->status = res.status;
    for (const auto& [nome, valor] : res.cabecalhos) resposta->headers.emplace(nome, valor);
    if (metodo != "HEAD") resposta->body = res.corpo;
    return httplib::Result(std::move(resposta), httplib::Error::Success);
  }

  std::string log() const { return captura_.texto(); }

  CapturaErro captura_;
  ServidorProprio servidor;

 private:
  DiretorioTemporario dir_;
  std::unique_ptr<Banco> pool_;
  std::unique_ptr<Roteador> rotas_;

 public:
  std::unique_ptr<ContextoWeb> ctx;
  std::string token;
};

}  // namespace estacao
