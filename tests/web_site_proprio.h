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
    SiteMontado site = montarSite(servidor.config(), {{"AMOSTRAS_PATH", (dir_.caminho() / "amostras").string()}});
    comandos_ = site.comandos;
    pool_ = std::move(site.pool);
    ctx = std::move(site.ctx);
    rotas_ = std::move(site.rotas);
    token = entrarComoAdmin(*this);
  }

  bool pronto() const { return ctx && !token.empty(); }

  // As the server answers it: the head's checks, then the route; `comSessao`
  // false sends no cookie.
  httplib::Result pedir(const std::string& metodo, const std::string& caminho, const std::string& corpo = "",
                        const std::string& tipo = kTipoJSON, bool comSessao = true) const {
    Requisicao req = requisicaoDeTeste(metodo, caminho, corpo, tipo, comSessao ? token : "");
    Resposta res = atenderNaRota(*rotas_, req);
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
  const ExecutorComandos* comandos_ = nullptr;
  std::unique_ptr<Banco> pool_;
  std::unique_ptr<Roteador> rotas_;

 public:
  std::unique_ptr<ContextoWeb> ctx;
  std::string token;
};

}  // namespace estacao
