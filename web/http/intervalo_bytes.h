// Byte ranges of a reply whose status the handler left to the server.
#pragma once

#include "web/http/http.h"

namespace estacao {

// Settles the status of `res` when it is still 0 (not chosen). Without a
// "Range" header, or on a method other than GET and HEAD: 200. With exactly
// one range "bytes=a-b", "bytes=a-" or "bytes=-n": 206 with that slice and
// "Content-Range: bytes a-b/size", or 416 with "Content-Range: bytes */size"
// and no body when it starts past the end. Several ranges, or a header that
// does not parse, get the whole body with 200: one reply never carries more
// than the body once.
void aplicarIntervaloBytes(const Requisicao& req, Resposta& res);

}  // namespace estacao
