// Replies of the administration site.
#pragma once

#include "web/http/http.h"

#include <string>
#include <string_view>

#include "common/json_texto.h"

namespace estacao {

// The standard plain-text error reply: status, "text/plain; charset=utf-8",
// body = message followed by a newline. Replaces any content type set before.
void responderErroTexto(Resposta& res, int status, std::string_view mensagem);

// A JSON reply under the station's encoding rules (field order, "<", ">" and
// "&" escaped). `novaLinha` adds the trailing newline that encoder-written
// replies carry; the fixed status replies ("{\"status\":...}") have none.
void responderJSON(Resposta& res, const Json& valor, bool novaLinha = true, int status = 200);

// A fixed JSON text written as is (e.g. "{\"status\":\"atualizado\"}").
void responderTextoJSON(Resposta& res, std::string_view texto, int status = 200);

// A redirect with the given status (303 See Other unless told otherwise) and
// the server's standard short HTML body (a link to the destination, escaped).
void responderRedirecionamento(Resposta& res, std::string_view destino, int status = 303);

// A decoded path as it goes into a Location header: bytes outside the
// unreserved set and "$&+,/:;=@" percent-encoded (so no blank, control
// character or '?' can change what the header says).
std::string codificarCaminhoURL(std::string_view caminho);

}  // namespace estacao
