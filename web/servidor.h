// The HTTP listener of the administration site.
#pragma once

#include <string>

#include "common/erro.h"
#include "web/roteador.h"

// Threads that serve connections at the same time.
inline constexpr int kThreadsServidor = 32;

// Serves `roteador` on every interface at `porta` (text, e.g. "8080") until
// the listener fails. Returns only with the error's text ("listen tcp :8080:
// bind: address already in use"). The server's read timeout and keep-alive
// limits stay in force, so an idle or slow client cannot hold a thread forever.
Erro servirHTTP(const Roteador& roteador, const std::string& porta);
