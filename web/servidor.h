// The HTTP listener of the administration site.
//
// A few event loops hold every connection, so an idle or slow client holds a
// socket and a bounded buffer, never a thread; complete requests go to a
// small set of handler threads (a slow handler delays no other connection's
// reading or writing). A produced body (an export read in batches while it
// is sent) is made on producing threads of its own, never on an event loop,
// so a slow database holds neither the loops nor the handlers. The limits
// below hold against hostile clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "common/erro.h"
#include "web/roteador.h"

namespace estacao {

struct LimitesServidor {
  size_t cabecalho = 16 * 1024;        // a request's head (request line and headers) in bytes; beyond: 431
  size_t corpo = 64 * 1024;            // a request's body in bytes; beyond: 413
  std::chrono::seconds ocioso{10};     // a connection that sends nothing for this long is closed
  unsigned conexoesPorEndereco = 16;   // open connections per client address; beyond: refused
  unsigned conexoes = 256;             // open connections in total; beyond: refused
  unsigned trabalhadores = 8;          // threads that run handlers
  unsigned lacos = 2;                  // event loops (threads) that hold the connections
  unsigned produtores = 2;             // threads that make produced bodies (Resposta::produtor)
};

// The limits from the settings WEB_LIMITE_CABECALHO, WEB_LIMITE_CORPO (bytes),
// WEB_TEMPO_OCIOSO (seconds), WEB_CONEXOES_POR_ENDERECO and WEB_CONEXOES; a
// setting that is unset, empty or not a positive number keeps its default.
LimitesServidor lerLimitesServidor();

// Serves `roteador` on every interface at `porta` (text, e.g. "8080") until
// the listener fails. Returns only with the error's text ("listen tcp :8080:
// bind: address already in use").
Erro servirHTTP(const Roteador& roteador, const std::string& porta, const LimitesServidor& limites = {});

}  // namespace estacao
