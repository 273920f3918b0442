// The site's request router: exact paths, subtree patterns and a catch-all.
//
// A pattern ending in "/" names a subtree ("/static/" takes every path that
// begins with it, "/" every path nothing else takes); any other pattern
// matches its exact path only. The longest matching pattern wins. A route
// may name the methods it takes: a request of another method on its path is
// answered 405 "Método não suportado" in place of the handler (logged as the
// handler would have been). Before matching, a path that is not clean (".", "..",
// repeated slashes) is answered with 301 to its clean form, and the bare
// name of a subtree ("/static") with 301 to the subtree ("/static/"); the
// query string goes along.
//
// A route carries its checks: each needs only the request's head. The server
// asks `antesDoCorpo` as soon as the head is in and runs them in order, so a
// request a check refuses is answered before its body is read. `atender` runs
// them again just before the handler (what was true of the head may have
// changed while the body came in, e.g. a session ended), except those that
// take a place for the request (Requisicao::vaga), e.g. one of the few exports
// at a time, which run on the head only.
//
// Each route names the queue its handler waits in (FilaRota), so that slow
// database work never waits ahead of the login page, the files and the
// health checks.
#pragma once

#include "web/http/http.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace estacao {

// Answers `res` and returns true when the request must not go on.
using Porteiro = std::function<bool(Requisicao&, Resposta&)>;

// A check that only reads the request.
using Verificador = std::function<bool(const Requisicao&, Resposta&)>;

// One check of a route: either one that reads the request (on the head, and
// again before the handler) or one that takes a place for it (on the head
// only: a second run would take a second place).
struct Verificacao {
  Verificador leitura;
  Porteiro reserva;
};
inline Verificacao verificar(Verificador v) { return Verificacao{std::move(v), {}}; }
inline Verificacao reservar(Porteiro p) { return Verificacao{{}, std::move(p)}; }

// What wraps the handlers of the routes that ask for it (the request log).
using Envoltorio = std::function<Tratador(Tratador)>;

// Where a route's handler waits for a thread.
enum class FilaRota {
  geral,       // the APIs and the login: short database work
  leve,        // no database at all: pages, files, the login page, redirects, 404
  saude,       // the health checks the pages poll: short reads of their own
  exportacao,  // exports: long reads (counts, batches) on threads of their own
  banco,       // whether the database answers: never behind a read that hangs
};
// A route as the table declares it.
struct DeclaracaoRota {
  std::string padrao;
  std::vector<std::string> metodos;  // the methods it takes; empty: any
  Tratador tratador;
  std::vector<Verificacao> verificacoes;  // in the order they run
  FilaRota fila = FilaRota::geral;
  bool comCorpo = true;  // false: the server refuses a body it announces, unread
  bool envolvida = false;  // true: the handler (405 included) runs inside the router's Envoltorio
};

class Roteador {
 public:
  explicit Roteador(Envoltorio envoltorio = {}) : envoltorio_(std::move(envoltorio)) {}
  void registrar(DeclaracaoRota rota);
  // A route of any method with at most one check, run on the head only.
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
    Tratador tratador;  // with the method check and the envoltorio, when asked
    std::vector<Verificacao> verificacoes;
    FilaRota fila = FilaRota::geral;
    bool comCorpo = true;
  };
  const Rota* procurar(const std::string& caminho) const;
  // The redirect of a path that is not clean (or names a subtree), if any.
  bool redirecionar(const Requisicao& req, Resposta& res) const;

  std::unordered_map<std::string, Rota> exatos_;
  std::vector<std::pair<std::string, Rota>> subarvores_;  // longest first
  Envoltorio envoltorio_;
};

// The path in clean form: one slash between parts, no "." parts, ".." parts
// resolved (never above the root), a final slash kept when the path had one;
// "" becomes "/".
std::string limparCaminho(std::string_view caminho);

}  // namespace estacao
