#include <chrono>

#include "web/http/arquivos.h"
#include "web/site/consultas.h"
#include "web/http/data_http.h"
#include "web/http/formulario.h"
#include "web/site/rotas.h"
#include "web/acesso/middleware.h"
#include "web/http/resposta.h"
#include "web/acesso/senha.h"
#include "web/acesso/tentativas_login.h"
#include "common/json_texto.h"
#include "common/log.h"

namespace estacao {

namespace {

constexpr std::chrono::seconds kVidaSessao{7200};

// Compared against when the user name is unknown, so that an unknown name
// takes as long as a wrong password. It is the hash of no password anyone uses.
const std::string& hashFicticio() {
  static const std::string hash = [] {
    auto h = gerarHashSenha("senha-ficticia-para-usuario-inexistente");
    return h ? *h : std::string();
  }();
  return hash;
}

// The login name as it goes into the log: quoted, control characters escaped
// and cut short, so that a name cannot forge or flood log lines.
std::string nomeNoLog(std::string_view login) {
  constexpr size_t kMaxBytes = 100;
  std::string texto;
  escreverTextoJSON(texto, login.substr(0, kMaxBytes));
  if (login.size() > kMaxBytes) texto += "…";
  return texto;
}

// The client's address as counted and logged: an IPv4 client reaching the
// dual-stack listener appears as "::ffff:a.b.c.d" and is shown as "a.b.c.d".
std::string enderecoCliente(const Req& req) {
  std::string_view a = req.enderecoRemoto;
  constexpr std::string_view kMapeado = "::ffff:";
  if (a.starts_with(kMapeado) && a.find('.') != std::string_view::npos) a.remove_prefix(kMapeado.size());
  return std::string(a);
}

// A failed attempt: counted, logged with the address and the name (never the
// password), and answered like every failure.
void registrarFalhaLogin(Ctx& ctx, const Req& req, const std::string& usuario, const std::string& conta, Res& res) {
  std::string endereco = enderecoCliente(req);
  auto pausa = ctx.tentativas.registrarFalha(endereco, conta);
  if (pausa > pausa.zero()) {
    logf("[AUTH] Falha de login de {} para o usuário {}; tentativas pausadas por {} s", endereco,
         nomeNoLog(usuario), segundosDePausa(pausa));
  } else {
    logf("[AUTH] Falha de login de {} para o usuário {}", endereco, nomeNoLog(usuario));
  }
  responderRedirecionamento(res, "/?erro=1", 303);
}

// The count of a name that found no row: under the name as the database
// folds it, so its variants share one count. Should the database not answer,
// the typed name folded in ASCII stands in.
std::string chaveContaSemUsuario(Banco& banco, std::string_view usuario) {
  while (!usuario.empty() && usuario.back() == ' ') usuario.remove_suffix(1);
  auto pesos = banco.consultarLinha(consultas::kPesosDoLogin, {std::string(usuario)});
  if (pesos && *pesos) {
    if (auto texto = (*pesos)->texto(0)) return chaveContaDobrada(*texto);
  }
  return chaveConta(usuario);
}

bool sessaoViva(Ctx& ctx, const Req& req) {
  auto token = lerCookie(req, kCookieSessao);
  return token && ctx.sessoes.validar(*token);
}

}  // namespace

void RotaIndex(Ctx& ctx, const Req& req, Res& res) {
  if (sessaoViva(ctx, req)) {
    responderRedirecionamento(res, "/dashboard", 303);
    return;
  }
  servirArquivo(req, res, ctx.config.caminhos.modelos + "/login.html");
}

void RotaLogin(Ctx& ctx, const Req& req, Res& res) {
  auto campos = lerFormulario(req);
  std::string usuario = valorFormulario(campos, "username");
  std::string senha = valorFormulario(campos, "password");
  std::string endereco = enderecoCliente(req);

  // While this address or this account is paused the password is not checked
  // at all, so guessing gains nothing; the login page shows the time left.
  auto recusarNaPausa = [&](std::chrono::steady_clock::duration pausa) {
    if (pausa <= pausa.zero()) return false;
    long long segundos = segundosDePausa(pausa);
    logf("[AUTH] Login recusado durante a pausa de {} para o usuário {} (faltam {} s)", endereco, nomeNoLog(usuario),
         segundos);
    responderRedirecionamento(res, "/?pausa=" + std::to_string(segundos), 303);
    return true;
  };
  if (recusarNaPausa(ctx.tentativas.pausaDoEndereco(endereco))) return;

  auto linha = ctx.banco.consultarLinha(consultas::kUsuarioPorLogin, {usuario});
  if (!linha) {
    // The database could not say: no password was wrong, so nothing is counted.
    // The comparison only spends the time a real one takes; its answer is moot.
    (void)conferirSenha(senha, hashFicticio());
    responderRedirecionamento(res, "/?erro=1", 303);
    return;
  }
  // The account is the row the database found, whatever spelling found it;
  // a name that found none is counted as the database folds it.
  std::optional<int> id;
  if (*linha) {
    if (auto v = (*linha)->inteiro(0)) id = *v;
  }
  std::string conta = id ? chaveContaDoUsuario(*id) : chaveContaSemUsuario(ctx.banco, usuario);
  if (recusarNaPausa(ctx.tentativas.pausaRestante(endereco, conta))) return;

  if (!*linha) {
    (void)conferirSenha(senha, hashFicticio());
    registrarFalhaLogin(ctx, req, usuario, conta, res);
    return;
  }
  auto hash = (*linha)->texto(1);
  if (!id || !hash || !conferirSenha(senha, *hash)) {  // a row without a readable id counts by name
    registrarFalhaLogin(ctx, req, usuario, conta, res);
    return;
  }
  ctx.tentativas.registrarSucesso(endereco, conta);

  std::string token = ctx.sessoes.nova(*id, kVidaSessao);
  Instante expira = ctx.relogio.agora() + kVidaSessao;
  res.definirCabecalho("Set-Cookie", std::string(kCookieSessao) + "=" + token + "; Path=/; Expires=" +
                                   textoDataHTTP(expira) + "; HttpOnly; SameSite=Lax");
  responderRedirecionamento(res, "/dashboard", 303);
}

namespace {
void apagarCookieEVoltar(Ctx& ctx, Res& res) {
  Instante expirado = ctx.relogio.agora() - std::chrono::seconds(3600);
  res.definirCabecalho("Set-Cookie",
                 std::string(kCookieSessao) + "=; Path=/; Expires=" + textoDataHTTP(expirado) + "; HttpOnly");
  responderRedirecionamento(res, "/", 303);
}
}  // namespace

void RotaLogout(Ctx& ctx, const Req& req, Res& res) {
  if (auto token = lerCookie(req, kCookieSessao)) ctx.sessoes.revogar(*token);
  apagarCookieEVoltar(ctx, res);
}

void RotaLogoutTodas(Ctx& ctx, const Req& req, Res& res) {
  auto token = lerCookie(req, kCookieSessao);
  auto id = token ? ctx.sessoes.usuario(*token) : std::nullopt;
  if (id) {
    size_t encerradas = ctx.sessoes.revogarDoUsuario(*id);
    logf("[AUTH] Usuário id {} saiu de todas as sessões ({} encerrada(s))", *id, encerradas);
  }
  apagarCookieEVoltar(ctx, res);
}

}  // namespace estacao
