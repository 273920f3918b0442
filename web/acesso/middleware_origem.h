// Request wrappers that refuse what a foreign page could make a browser send.
#pragma once

#include "web/acesso/middleware.h"

namespace estacao {

// A state-changing request (any method but GET, HEAD, OPTIONS, TRACE) whose
// Origin, or Referer when it has no Origin, names another site is answered
// 403 "Requisição de outra origem recusada" and `proximo` is not called; the
// refusal is logged with the method, the path and the origin sent.
// See origemAceita (web/http/origem.h) for the rule.
Tratador OrigemMiddleware(Tratador proximo);
// The same check on the request's head alone, as a route's gate: answers and
// returns true when the request must not go on.
bool recusarOutraOrigem(const Requisicao& req, Resposta& res);

// A POST whose Content-Type is not application/json is answered 415
// "Tipo de conteúdo não suportado: envie application/json" before `proximo`
// runs. An HTML form cannot send that type, and a script of another origin
// cannot send it without the browser asking this server first (which it
// never allows), so a JSON API cannot be driven by a cross-site form.
Tratador ExigeJSON(Tratador proximo);
bool recusarTipoNaoJSON(const Requisicao& req, Resposta& res);

}  // namespace estacao
