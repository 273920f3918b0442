// The site's handlers in this process, for the tests of the site's APIs
// (programs linked with the site's library).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/apoio/captura_erro.h"
#include "tests/apoio/processo.h"
#include "tests/web_api_apoio.h"
#include "web/http/intervalo_bytes.h"
#include "web/http/multipart.h"
#include "web/http/resposta.h"
#include "web/http/url.h"
#include "web/site/banco_web.h"
#include "web/site/contexto.h"
#include "web/site/opcoes_web.h"
#include "web/site/rotas.h"

namespace estacao {

// The target as the HTTP client of the whole-process tests sends it: blanks,
// '+', CR, LF and bytes above 0x7f percent-encoded, the rest as given.
inline std::string alvoComoCliente(std::string_view alvo) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string saida;
  for (unsigned char c : alvo) {
    if (c == ' ' || c == '+' || c == '\r' || c == '\n' || c >= 0x80) {
      saida += '%';
      saida += hex[c >> 4];
      saida += hex[c & 0xf];
    } else {
      saida += static_cast<char>(c);
    }
  }
  return saida;
}

// The request as the server hands it to the route table once its body is in,
// with the session cookie of `token` (none when empty).
inline Requisicao requisicaoDeTeste(const std::string& metodo, const std::string& caminho, const std::string& corpo,
                                    const std::string& tipo, const std::string& token) {
  Requisicao req;
  req.metodo = metodo;
  req.alvo = alvoComoCliente(caminho);
  req.caminho = decodificarURL(std::string_view(req.alvo).substr(0, req.alvo.find('?')), false);
  req.enderecoRemoto = "127.0.0.1";
  req.portaRemota = 40000;
  req.definirCabecalho("Host", "127.0.0.1:8080");
  if (!token.empty()) req.definirCabecalho("Cookie", std::string(kCookieSessao) + "=" + token);
  if (metodo == "POST" || metodo == "PUT") {
    req.definirCabecalho("Content-Type", tipo);
    req.definirCabecalho("Content-Length", std::to_string(corpo.size()));
    req.corpo = corpo;
  }
  return req;
}

// The route table's answer as the server makes it: the head's checks, then
// the route (an escaping exception is a 500).
inline Resposta atenderNaRota(const Roteador& rotas, Requisicao& req) {
  Resposta res;
  if (!rotas.antesDoCorpo(req, res)) {
    if (ehMultipart(req.cabecalho("Content-Type"))) req.partes = lerMultipart(req.cabecalho("Content-Type"), req.corpo);
    try {
      rotas.atender(req, res);
    } catch (const std::exception&) {
      res = Resposta{};
      responderErroTexto(res, 500, "500 Internal Server Error");
    }
  }
  return res;
}

// The site's context and route table on database `banco`, built as web/main
// builds them: the site's settings read from `textos` (as main reads its
// environment), the admin password kSenhaAdminTeste, templates and static
// files from the source tree, and the zone's name from this process's TZ.
// The power commands, and the commands whose output the site reads, run as
// the site runs them, but when `path` is given a bare program name is looked
// up there (a test's PATH with its fake sudo, systemctl or journalctl first)
// instead of in this process's PATH.
//
// The power commands run on a detached task 3 s after the reply, which may
// still be running when a test ends, so the runner it refers to lives as long
// as the process (as the programs' own runner does).
inline const ExecutorComandos& executorQueViveOProcesso(std::string path) {
  static std::mutex trava;
  // Never moved (references stay valid) and never destroyed, not even at exit.
  static auto* todos = new std::deque<ExecutorComandosSistema>;
  std::lock_guard<std::mutex> guarda(trava);
  return todos->emplace_back(std::move(path));
}

struct SiteMontado {
  const ExecutorComandos* comandos = nullptr;
  std::unique_ptr<Banco> pool;
  std::unique_ptr<ContextoWeb> ctx;
  std::unique_ptr<Roteador> rotas;
};

inline SiteMontado montarSite(const ConfiguracaoBanco& banco, const std::map<std::string, std::string>& textos,
                              std::string path = {}) {
  ConfiguracaoWeb config = lerConfiguracaoWeb(lerOpcoes(opcoesWeb(), textos).value());
  if (const char* tz = std::getenv("TZ")) config.fatos.variavelTZ = tz;
  config.bancoExportacao = banco;
  config.banco = limitarBancoWeb(banco, config.limiteBanco);
  config.senhaAdmin = kSenhaAdminTeste;
  config.caminhos.modelos = caminhoFonte("templates");
  config.caminhos.estaticos = caminhoFonte("static");
  ModelosPaginas paginas = compilarPaginas(config.caminhos.modelos);
  SiteMontado site;
  site.comandos = &executorQueViveOProcesso(std::move(path));
  site.pool = abrirBancoPrograma(config.banco, aberturaBancoWeb(config.limiteBanco));
  prepararBancoWeb(*site.pool, config.senhaAdmin);
  site.ctx = std::make_unique<ContextoWeb>(std::move(config), *site.pool, Plataforma{.comandos = *site.comandos},
                                           std::move(paginas));
  site.rotas = std::make_unique<Roteador>(montarRotas(*site.ctx));
  return site;
}

// Logs in as admin through `site.pedir` and returns the session token the
// reply sets; empty when the login set none.
template <class Site>
std::string entrarComoAdmin(const Site& site) {
  auto r = site.pedir("POST", "/login", "username=admin&password=" + std::string(kSenhaAdminTeste),
                      "application/x-www-form-urlencoded");
  std::string cookie = r->get_header_value("Set-Cookie");
  const std::string prefixo = std::string(kCookieSessao) + "=";
  if (cookie.rfind(prefixo, 0) != 0) return "";
  return cookie.substr(prefixo.size(), cookie.find(';') - prefixo.size());
}

// The site in this process: the route table of the `web` program, with its
// session, origin and body-type checks and its handlers, bound to a context
// built as web/main builds it (the settings of `ambiente`, the samples in a
// temporary directory unless it names them, and the commands it runs looked
// up in its PATH when it has one), on a fresh database, logged
// in as admin. A request is answered as the server answers it once its body is
// in; the log is this process's standard error.
class SiteLocal {
 public:
  explicit SiteLocal(Ambiente ambiente = {}) : proprio_(std::make_unique<BancoTeste>()), banco(*proprio_) {
    iniciar(std::move(ambiente));
  }
  SiteLocal(BancoTeste& externo, Ambiente ambiente) : banco(externo) { iniciar(std::move(ambiente)); }
  SiteLocal(const SiteLocal&) = delete;
  SiteLocal& operator=(const SiteLocal&) = delete;

  bool pronto() const { return ctx && !token.empty(); }

  httplib::Result pedir(const std::string& metodo, const std::string& caminho, const std::string& corpo = "",
                        const std::string& tipo = kTipoJSON) const {
    Resposta res = responder(metodo, caminho, corpo, tipo);
    // A produced body is read to its end here, as the server sends it.
    if (res.produtor) {
      std::string buf(16 * 1024, '\0');
      for (;;) {
        auto n = res.produtor(buf.data(), buf.size());
        if (!n || *n == 0) break;
        res.corpo.append(buf.data(), *n);
      }
      res.produtor = nullptr;
    }
    auto resposta = std::make_unique<httplib::Response>();
    resposta->status = res.status;
    for (const auto& [nome, valor] : res.cabecalhos) resposta->headers.emplace(nome, valor);
    if (metodo != "HEAD") resposta->body = res.corpo;
    return httplib::Result(std::move(resposta), httplib::Error::Success);
  }
  // The handler's reply as it leaves the route table, a produced body not
  // yet read.
  Resposta responder(const std::string& metodo, const std::string& caminho, const std::string& corpo = "",
                     const std::string& tipo = kTipoJSON) const {
    Requisicao req = requisicaoDeTeste(metodo, caminho, corpo, tipo, token);
    Resposta res = atenderNaRota(*rotas_, req);
    if (!res.produtor) aplicarIntervaloBytes(req, res);
    return res;
  }
  httplib::Result get(const std::string& caminho) const { return pedir("GET", caminho); }
  httplib::Result post(const std::string& caminho, const std::string& corpo) const {
    return pedir("POST", caminho, corpo);
  }

  std::string log() const { return captura_.texto(); }

 private:
  void iniciar(Ambiente ambiente) {
    ambiente.try_emplace("AMOSTRAS_PATH", (dir_.caminho() / "amostras").string());
    // PATH is not a setting of the site: it is where its power commands are found.
    auto path = ambiente.find("PATH");
    SiteMontado site = montarSite(banco.config(), ambiente, path == ambiente.end() ? "" : path->second);
    comandos_ = site.comandos;
    pool_ = std::move(site.pool);
    ctx = std::move(site.ctx);
    rotas_ = std::move(site.rotas);
    token = entrarComoAdmin(*this);
  }

  CapturaErro captura_;
  DiretorioTemporario dir_;
  std::unique_ptr<BancoTeste> proprio_;
  const ExecutorComandos* comandos_ = nullptr;
  std::unique_ptr<Banco> pool_;
  std::unique_ptr<Roteador> rotas_;

 public:
  BancoTeste& banco;
  std::unique_ptr<ContextoWeb> ctx;
  std::string token;
};

}  // namespace estacao
