// Shared by the site API tests: the site on a fresh database, logged in, either
// as the real `web` program (SiteTeste, for the wiring: the server, its limits
// and its connections) or in this process (SiteLocal, tests/web_site_local.h,
// for the handlers), and exact checks of its replies.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/web_teste.h"

namespace estacao {

using Ambiente = std::map<std::string, std::string>;

inline constexpr const char* kTipoJSON = "application/json";
inline constexpr const char* kTipoTexto = "text/plain; charset=utf-8";

// A logged-in site. `ambiente` is passed to WebTeste; `banco` may be given to
// run against a database made by the test.
class SiteTeste {
 public:
  explicit SiteTeste(std::map<std::string, std::string> ambiente = {})
      : proprio_(std::make_unique<BancoTeste>()), banco(*proprio_) {
    iniciar(std::move(ambiente));
  }
  SiteTeste(BancoTeste& externo, std::map<std::string, std::string> ambiente) : banco(externo) {
    iniciar(std::move(ambiente));
  }

  bool pronto() const { return web->iniciado() && !token.empty(); }

  httplib::Result pedir(const std::string& metodo, const std::string& caminho, const std::string& corpo = "",
                        const std::string& tipo = kTipoJSON) const {
    auto c = web->cliente();
    c->set_read_timeout(prazoLeituraS, 0);
    auto h = WebTeste::comSessao(token);
    if (metodo == "GET") return c->Get(caminho.c_str(), h);
    if (metodo == "POST") return c->Post(caminho.c_str(), h, corpo, tipo.c_str());
    if (metodo == "PUT") return c->Put(caminho.c_str(), h, corpo, tipo.c_str());
    if (metodo == "DELETE") return c->Delete(caminho.c_str(), h);
    if (metodo == "HEAD") return c->Head(caminho.c_str(), h);
    ADD_FAILURE() << "método " << metodo;
    return c->Get(caminho.c_str(), h);
  }
  httplib::Result get(const std::string& caminho) const { return pedir("GET", caminho); }
  httplib::Result post(const std::string& caminho, const std::string& corpo) const {
    return pedir("POST", caminho, corpo);
  }

  std::string log() const { return web->processo().saidaErro(); }

 private:
  void iniciar(std::map<std::string, std::string> ambiente) {
    web = std::make_unique<WebTeste>(banco, std::move(ambiente));
    if (web->iniciado()) token = web->entrar();
  }
  std::unique_ptr<BancoTeste> proprio_;

 public:
  BancoTeste& banco;
  std::unique_ptr<WebTeste> web;
  std::string token;
  // How long a request waits for its reply. A reply the test makes costly on
  // purpose needs more on a loaded machine under a sanitizer.
  int prazoLeituraS = 30;
};

// The reply's status, its single Content-Type and its body, byte for byte.
inline ::testing::AssertionResult respondeu(const httplib::Result& r, int status, const std::string& tipo,
                                            const std::string& corpo) {
  if (!r) return ::testing::AssertionFailure() << "sem resposta: " << httplib::to_string(r.error());
  auto fail = ::testing::AssertionFailure();
  bool ok = true;
  if (r->status != status) ok = false, fail << "status " << r->status << " (esperado " << status << ") ";
  if (r->get_header_value_count("Content-Type") != 1 || r->get_header_value("Content-Type") != tipo)
    ok = false, fail << "Content-Type \"" << r->get_header_value("Content-Type") << "\" x"
                     << r->get_header_value_count("Content-Type") << " (esperado \"" << tipo << "\") ";
  if (r->body != corpo) ok = false, fail << "corpo\n  [" << r->body << "]\nesperado\n  [" << corpo << "]";
  return ok ? ::testing::AssertionSuccess() : fail;
}

inline ::testing::AssertionResult respondeuJSON(const httplib::Result& r, const std::string& corpo) {
  return respondeu(r, 200, kTipoJSON, corpo);
}

inline ::testing::AssertionResult respondeuErro(const httplib::Result& r, int status, const std::string& texto) {
  return respondeu(r, status, kTipoTexto, texto + "\n");
}

}  // namespace estacao
