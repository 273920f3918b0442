/*
 * Two route checks refuse requests that a page of another site could make a browser send.
 * recusarOutraOrigem passes Host, Origin and Referer to origemAceita and logs any refusal.
 * recusarTipoNaoJSON refuses a POST whose body is not declared as JSON.
 */
#include "web/acesso/middleware_origem.h"

#include <optional>
#include <string>

#include "common/json_texto.h"
#include "common/log.h"
#include "web/acesso/middleware.h"
#include "web/http/origem.h"
#include "web/http/resposta.h"

namespace estacao {

namespace {

// Tells an absent header (nullopt) apart from an empty one before origemAceita sees it.
std::optional<std::string> cabecalho(const Requisicao& req, const char* nome) {
  if (!req.temCabecalho(nome)) return std::nullopt;
  return req.cabecalho(nome);
}

// The view points into the caller's string, which must outlive it; here the locals of
// recusarOutraOrigem do.
std::optional<std::string_view> vista(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// A header value as it goes into the log: quoted, escaped and cut short.
std::string noLog(std::string_view valor) {
  std::string texto;
  escreverTextoJSON(texto, valor.substr(0, 200));
  return texto;
}

}  // namespace

bool recusarOutraOrigem(const Requisicao& req, Resposta& res) {
  // Methods that ehMetodoSeguro accepts pass without any header being read.
  if (ehMetodoSeguro(req.metodo)) return false;
  auto host = cabecalho(req, "Host"), origin = cabecalho(req, "Origin"), referer = cabecalho(req, "Referer");
  if (origemAceita(vista(host), vista(origin), vista(referer))) return false;
  // An absent header is logged as "", the same as an empty one.
  logf("[AUTH] Requisição de outra origem recusada: {} {} (Origin {}, Referer {}, Host {})", campoNoLog(req.metodo),
       campoNoLog(req.caminho), noLog(origin.value_or("")), noLog(referer.value_or("")), noLog(host.value_or("")));
  responderErroTexto(res, 403, "Requisição de outra origem recusada");
  return true;
}

bool recusarTipoNaoJSON(const Requisicao& req, Resposta& res) {
  // Only POST is checked, so other methods go through whatever their Content-Type.
  if (req.metodo != "POST" || ehTipoJSON(req.cabecalho("Content-Type"))) return false;
  responderErroTexto(res, 415, "Tipo de conteúdo não suportado: envie application/json");
  return true;
}

}  // namespace estacao
