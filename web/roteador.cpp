/*
 * Routes requests by cleaned path. The path is normalised, and non-clean paths and bare subtree
 * names are redirected with 301; then an exact pattern is tried before the subtree prefixes,
 * longest first. instalar hooks atender into an httplib server twice, once before routing for
 * requests without a body and once as a catch-all per method, so requests with and without a body
 * both end in atender.
 */
#include "web/roteador.h"

#include <algorithm>
#include <cstdlib>

#include "web/resposta.h"

namespace {

// Lexical clean of an absolute path.
std::string limparAbsoluto(std::string_view p) {
  // Example: "/a/./b/../c//" splits into a, ., b, .., c and empty parts, leaving a and c, so
  // "/a/c"; a ".." at the root is dropped.
  std::vector<std::string_view> partes;
  size_t i = 0;
  while (i < p.size()) {
    size_t fim = p.find('/', i);
    if (fim == std::string_view::npos) fim = p.size();
    std::string_view parte = p.substr(i, fim - i);
    if (parte.empty() || parte == ".") {
      // skipped
    } else if (parte == "..") {
      if (!partes.empty()) partes.pop_back();
    } else {
      partes.push_back(parte);
    }
    i = fim + 1;
  }
  std::string saida;
  for (auto parte : partes) {
    saida += '/';
    saida += parte;
  }
  return saida.empty() ? "/" : saida;
}

std::string consulta(const httplib::Request& req) {
  auto q = req.target.find('?');
  // Includes the "?", so it can be appended to a redirect target as is.
  return q == std::string::npos ? std::string() : req.target.substr(q);
}

bool temCorpo(const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return true;
  if (!req.has_header("Content-Length")) return false;
  // A non-numeric Content-Length parses as 0 and counts as no body.
  return std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > 0;
}

}  // namespace

std::string limparCaminho(std::string_view caminho) {
  if (caminho.empty()) return "/";
  std::string p(caminho);
  if (p.front() != '/') p.insert(p.begin(), '/');
  std::string limpo = limparAbsoluto(p);
  // A trailing slash survives cleaning, so "/dashboard/" stays as it is and, matching no exact
  // pattern, falls to the "/" subtree.
  if (p.back() == '/' && limpo != "/") limpo += '/';
  return limpo;
}

void Roteador::registrar(std::string padrao, Handler handler) {
  if (!padrao.empty() && padrao.back() == '/') {
    subarvores_.emplace_back(std::move(padrao), std::move(handler));
    // The sort is stable, so patterns of equal length keep registration order, and a repeated
    // subtree pattern is shadowed by its first registration.
    std::stable_sort(subarvores_.begin(), subarvores_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  } else {
    // Registering an exact pattern again replaces its handler.
    exatos_[std::move(padrao)] = std::move(handler);
  }
}

const Handler* Roteador::procurar(const std::string& caminho) const {
  if (auto it = exatos_.find(caminho); it != exatos_.end()) return &it->second;
  for (const auto& [prefixo, handler] : subarvores_) {
    if (caminho.compare(0, prefixo.size(), prefixo) == 0) return &handler;
  }
  return nullptr;
}

void Roteador::atender(const httplib::Request& req, httplib::Response& res) const {
  std::string limpo = limparCaminho(req.path);
  // "/static" names the subtree "/static/" when no exact pattern takes it.
  if (!exatos_.contains(limpo)) {
    std::string comBarra = limpo + "/";
    bool ehSubarvore = std::any_of(subarvores_.begin(), subarvores_.end(),
                                   [&](const auto& s) { return s.first == comBarra; });
    if (ehSubarvore) {
      responderRedirecionamento(res, codificarCaminhoURL(comBarra) + consulta(req), 301);
      return;
    }
  }
  if (limpo != req.path) {
    responderRedirecionamento(res, codificarCaminhoURL(limpo) + consulta(req), 301);
    return;
  }
  const Handler* handler = procurar(limpo);
  // Reached only when no "/" subtree is registered, since every cleaned path begins with "/".
  if (!handler) {
    responderErroTexto(res, 404, "404 page not found");
    return;
  }
  (*handler)(req, res);
}

void Roteador::instalar(httplib::Server& servidor) const {
  // Requests without a body are routed before the server's own dispatch;
  // those with one come back through the method handlers once the body is read.
  servidor.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // Unhandled lets httplib read the body and then dispatch the request to the catch-all handlers
    // below.
    if (temCorpo(req)) return httplib::Server::HandlerResponse::Unhandled;
    atender(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // The server matches these with std::regex; its request-line limit keeps
  // paths short enough for that.
  const char* todos = "[\\s\\S]*";
  auto h = [this](const httplib::Request& req, httplib::Response& res) { atender(req, res); };
  servidor.Get(todos, h);
  servidor.Post(todos, h);
  servidor.Put(todos, h);
  servidor.Patch(todos, h);
  servidor.Delete(todos, h);
  servidor.Options(todos, h);
}
