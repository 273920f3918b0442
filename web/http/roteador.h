// The site's request router: exact paths, subtree patterns and a catch-all.
//
// A pattern ending in "/" names a subtree ("/static/" takes every path that
// begins with it, "/" every path nothing else takes); any other pattern
// matches its exact path only. The longest matching pattern wins. Patterns
// carry no method. Before matching, a path that is not clean (".", "..",
// repeated slashes) is answered with 301 to its clean form, and the bare
// name of a subtree ("/static") with 301 to the subtree ("/static/"); the
// query string goes along.
//
// A route may carry a gate: a check that needs only the request's head. The
// server asks `antesDoCorpo` as soon as the head is in, so a request the gate
// refuses is answered before its body is read. A gate may also take a place
// for the request (Requisicao::vaga), e.g. one of the few exports at a time.
//
// Each route names the queue its handler waits in (FilaRota), so that slow
// database work never waits ahead of the login page, the files and the
// health checks.
#pragma once

#include "web/http/http.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace estacao {

// Answers `res` and returns true when the request must not go on.
using Porteiro = std::function<bool(Requisicao&, Resposta&)>;

// Where a route's handler waits for a thread.
enum class FilaRota {
  geral,       // the APIs and the login: short database work
  leve,        // no database at all: pages, files, the login page, redirects, 404
  saude,       // the health checks the pages poll: short reads of their own
  exportacao,  // exports: long reads (counts, batches) on threads of their own
};
class Roteador {
 public:
  void registrar(std::string padrao, Tratador tratador, Porteiro porteiro = {}, FilaRota fila = FilaRota::geral,
                 bool comCorpo = true);
  void atender(const Requisicao& req, Resposta& res) const;
  // With the head alone (method, target, headers): true when the answer is
  // already in `res` (a redirect to the clean path, or the route's gate
  // refused), false when the request goes on to `atender` once its body is in.
  bool antesDoCorpo(Requisicao& req, Resposta& res) const;
  // The queue of the route that takes the request (leve for a redirect or a
  // path no route takes).
  FilaRota fila(const Requisicao& req) const;
  // False when the route that takes the request was registered without a
  // body (the files, the login page, unknown paths): the server then refuses
  // a body it announces without reading it.
  bool aceitaCorpo(const Requisicao& req) const;

 private:
  struct Rota {
    Tratador tratador;
    Porteiro porteiro;
    FilaRota fila = FilaRota::geral;
    bool comCorpo = true;
  };
  const Rota* procurar(const std::string& caminho) const;
  // The redirect of a path that is not clean (or names a subtree), if any.
  bool redirecionar(const Requisicao& req, Resposta& res) const;

  std::unordered_map<std::string, Rota> exatos_;
  std::vector<std::pair<std::string, Rota>> subarvores_;  // longest first
};

// The path in clean form: one slash between parts, no "." parts, ".." parts
// resolved (never above the root), a final slash kept when the path had one;
// "" becomes "/".
std::string limparCaminho(std::string_view caminho);

}  // namespace estacao
