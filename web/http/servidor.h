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
#include <vector>

#include "common/erro.h"
#include "common/opcoes.h"
#include "web/http/roteador.h"

namespace estacao {

struct LimitesServidor {
  size_t cabecalho = 16 * 1024;        // a request's head (request line and headers) in bytes; beyond: 431
  size_t corpo = 64 * 1024;            // a request's body in bytes; beyond: 413
  std::chrono::seconds ocioso{10};     // a connection that sends nothing for this long is closed
  // A request's head must be complete this long after the connection opened
  // or its previous request ended, however steadily it trickles in; its body
  // must then come at no less than `taxaCorpo` bytes a second on top.
  std::chrono::seconds prazoCabeca{10};
  size_t taxaCorpo = 1024;
  // Open connections per client (an IPv4 address, or an IPv6 /64: one LAN
  // host can take any address of its prefix); beyond: refused.
  unsigned conexoesPorEndereco = 16;
  // Open connections in total. A newcomer beyond makes room: the connection
  // that has gone longest without completing a request is closed (never one
  // being answered; first those that never completed one, from the client
  // that holds the most places). Refused only when none can go.
  unsigned conexoes = 256;
  unsigned trabalhadores = 8;          // threads that run handlers (FilaRota::geral)
  unsigned trabalhadoresLeves = 2;     // threads for pages, files and the login page (FilaRota::leve)
  unsigned trabalhadoresSaude = 2;     // threads for the health checks (FilaRota::saude)
  unsigned trabalhadoresExportacao = 2;  // threads that start exports (FilaRota::exportacao)
  unsigned trabalhadoresBanco = 2;     // threads that say whether the database answers (FilaRota::banco)
  unsigned exportacoes = 4;            // exports running at once (web/acesso/vagas_exportacao.h); beyond: 429
  unsigned exportacoesPorSessao = 2;   // of them, per session
  unsigned lacos = 2;                  // event loops (threads) that hold the connections
  unsigned produtores = 2;             // threads that make produced bodies (Resposta::produtor)
  // Names the station is reached by besides its IP addresses, "localhost"
  // and the machine's host name; a request naming another host gets 421
  // (a page of another site cannot reach this one through a name of its own).
  std::vector<std::string> nomes;
};

// The limits from the values of WEB_LIMITE_CABECALHO, WEB_LIMITE_CORPO
// (bytes), WEB_TEMPO_OCIOSO, WEB_PRAZO_CABECALHO (seconds),
// WEB_CONEXOES_POR_ENDERECO, WEB_CONEXOES, WEB_EXPORTACOES and
// WEB_EXPORTACOES_POR_SESSAO (whole numbers from 1 to kMaximoLimiteServidor,
// declared in web/opcoes_web.h). WEB_NOMES: further host names, separated by
// commas or blanks.
inline constexpr long long kMaximoLimiteServidor = 1'000'000'000;
LimitesServidor lerLimitesServidor(const ValoresOpcoes& valores);

// Whether `host` (a Host header's value, with or without a port) names this
// station: an IP literal, "localhost", `maquina` or one of `nomes` (letter
// case aside). An empty Host (an HTTP/1.0 client) passes.
bool hostAceito(std::string_view host, const std::vector<std::string>& nomes, std::string_view maquina);

// Serves `roteador` on every interface at `porta` (text, e.g. "8080") until
// the listener fails. Returns only with the error's text ("listen tcp :8080:
// bind: address already in use").
Erro servirHTTP(const Roteador& roteador, const std::string& porta, const LimitesServidor& limites = {});

}  // namespace estacao
