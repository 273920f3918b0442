// The site's request router: exact paths, subtree patterns and a catch-all.
//
// A pattern ending in "/" names a subtree ("/static/" takes every path that
// begins with it, "/" every path nothing else takes); any other pattern
// matches its exact path only. The longest matching pattern wins. Patterns
// carry no method. Before matching, a path that is not clean (".", "..",
// repeated slashes) is answered with 301 to its clean form, and the bare
// name of a subtree ("/static") with 301 to the subtree ("/static/"); the
// query string goes along.
#pragma once

#include "web/http.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "web/middleware.h"

class Roteador {
 public:
  void registrar(std::string padrao, Handler handler);
  void atender(const Requisicao& req, Resposta& res) const;

 private:
  const Handler* procurar(const std::string& caminho) const;

  std::unordered_map<std::string, Handler> exatos_;
  std::vector<std::pair<std::string, Handler>> subarvores_;  // longest first
};

// The path in clean form: one slash between parts, no "." parts, ".." parts
// resolved (never above the root), a final slash kept when the path had one;
// "" becomes "/".
std::string limparCaminho(std::string_view caminho);
