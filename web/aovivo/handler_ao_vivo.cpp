// The live page ("/aovivo") and its stream ("/api/aovivo/fluxo"): every
// passage as it is stored and the lanes' loop diagnostics, as server-sent
// events from the site's one live reader (web/aovivo/transmissao_ao_vivo.h).
// The stream holds no thread: the handler only registers the viewer.
#include "web/acesso/middleware.h"
#include "web/aovivo/transmissao_ao_vivo.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"

namespace estacao {

void RotaAoVivoHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.aovivo, res); }

void RotaAPIAoVivoFluxo(Ctx& ctx, const Req& req, Res& res) {
  // The route's check let only a live session in; the stream ends when that
  // session does (logout, expiry).
  std::string token = lerCookie(req, kCookieSessao).value_or("");
  TabelaSessoes& sessoes = ctx.sessoes;
  auto canal = ctx.aoVivo.entrar([&sessoes, token] { return sessoes.validar(token); });
  if (!canal) {
    res.definirCabecalho("Retry-After", "10");
    responderErroTexto(res, 503, "Limite de espectadores ao vivo atingido");
    return;
  }
  res.status = 200;
  res.definirCabecalho("Content-Type", "text/event-stream; charset=utf-8");
  res.definirCabecalho("Cache-Control", "no-store");
  // A stream ends only when the viewer must go (its session ended, or the
  // site stops): the connection goes with it.
  res.definirCabecalho("Connection", "close");
  res.canal = std::move(canal);
}

}  // namespace estacao
