// Route checks that refuse what a foreign page could make a browser send;
// each answers `res` and returns true when the request must not go on.
#pragma once

#include "web/acesso/middleware.h"

namespace estacao {

// A state-changing request (any method but GET, HEAD, OPTIONS, TRACE) whose
// Origin, or Referer when it has no Origin, names another site is answered
// 403 "Requisição de outra origem recusada"; the refusal is logged with the
// method, the path and the origin sent. See origemAceita (web/http/origem.h)
// for the rule.
bool recusarOutraOrigem(const Requisicao& req, Resposta& res);

// A POST whose Content-Type is not application/json is answered 415
// "Tipo de conteúdo não suportado: envie application/json". An HTML form cannot send that type, and a script of another origin
// cannot send it without the browser asking this server first (which it
// never allows), so a JSON API cannot be driven by a cross-site form.
bool recusarTipoNaoJSON(const Requisicao& req, Resposta& res);

}  // namespace estacao
