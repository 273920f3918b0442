/*
 * Handles the sign-in front door. RotaIndex sends a visitor with a live session cookie to the
 * dashboard and shows the login page otherwise. RotaLogin checks the form's password against the
 * stored hash and, on success, issues a session token and a cookie that expire together.
 * RotaLogout revokes the token and overwrites the cookie with one already expired. Every login
 * failure ends in the same redirect to "/?erro=1".
 */
#include <chrono>

#include "web/arquivos.h"
#include "web/data_http.h"
#include "web/database.h"
#include "web/formulario.h"
#include "web/handlers.h"
#include "web/middleware.h"
#include "web/resposta.h"
#include "web/senha.h"

namespace {

// Two hours. It is used both for the token's life and for the cookie's Expires, so the two end
// together.
constexpr std::chrono::seconds kVidaSessao{7200};

// Compared against when the user name is unknown, so that an unknown name
// takes as long as a wrong password. It is the hash of no password anyone uses.
const std::string& hashFicticio() {
  // Computed once, on first use. If hashing fails, the empty string becomes the dummy hash.
  static const std::string hash = [] {
    auto h = gerarHashSenha("senha-ficticia-para-usuario-inexistente");
    return h ? *h : std::string();
  }();
  return hash;
}

bool sessaoViva(const Req& req) {
  auto token = lerCookie(req, kCookieSessao);
  return token && ValidarSessionToken(*token);
}

}  // namespace

void RotaIndex(const Req& req, Res& res) {
  if (sessaoViva(req)) {
    responderRedirecionamento(res, "/dashboard", 303);
    return;
  }
  servirArquivo(req, res, "templates/login.html");
}

void RotaLogin(const Req& req, Res& res) {
  // Any method other than POST gets 405, without reading the form.
  if (req.metodo != "POST") {
    responderErroTexto(res, 405, "Método não suportado");
    return;
  }
  auto campos = lerFormulario(req);
  std::string usuario = valorFormulario(campos, "username");
  std::string senha = valorFormulario(campos, "password");

  auto linha = bancoWeb().consultarLinha("SELECT id, senha FROM usuarios WHERE login = ?", {usuario});
  // A failed query is handled like an unknown name: the dummy comparison runs, then the same
  // redirect is sent.
  if (!linha || !*linha) {
    (void)conferirSenha(senha, hashFicticio());
    responderRedirecionamento(res, "/?erro=1", 303);
    return;
  }
  auto id = (*linha)->inteiro(0);
  auto hash = (*linha)->texto(1);
  if (!id || !hash || !conferirSenha(senha, *hash)) {
    responderRedirecionamento(res, "/?erro=1", 303);
    return;
  }

  std::string token = NovaSessionToken(*id, kVidaSessao);
  // The expiry is taken from the session table's own clock plus the same lifetime given to the
  // token.
  Instante expira = tabelaSessoes().relogio().agora() + kVidaSessao;
  res.definirCabecalho("Set-Cookie", std::string(kCookieSessao) + "=" + token + "; Path=/; Expires=" +
                                   textoDataHTTP(expira) + "; HttpOnly; SameSite=Lax");
  responderRedirecionamento(res, "/dashboard", 303);
}

void RotaLogout(const Req& req, Res& res) {
  if (auto token = lerCookie(req, kCookieSessao)) RevogarSessionToken(*token);
  // One hour in the past, so the browser discards the cookie at once.
  Instante expirado = tabelaSessoes().relogio().agora() - std::chrono::seconds(3600);
  res.definirCabecalho("Set-Cookie",
                 std::string(kCookieSessao) + "=; Path=/; Expires=" + textoDataHTTP(expirado) + "; HttpOnly");
  responderRedirecionamento(res, "/", 303);
}
