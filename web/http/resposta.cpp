/*
 * Writes the site's standard replies into a Resposta. Each sets the status and a body through
 * definirConteudo, which replaces any earlier Content-Type. Redirects also set Location;
 * codificarCaminhoURL prepares paths for that header.
 */
#include "web/http/resposta.h"

#include "web/http/url.h"

#include "common/texto_html.h"

#include <string>

namespace estacao {

void responderErroTexto(Resposta& res, int status, std::string_view mensagem) {
  res.status = status;
  // Tells browsers not to guess another content type for the error text.
  res.definirCabecalho("X-Content-Type-Options", "nosniff");
  std::string corpo(mensagem);
  corpo += '\n';
  res.definirConteudo(corpo, "text/plain; charset=utf-8");
}

void responderJSON(Resposta& res, const Json& valor, bool novaLinha, int status) {
  std::string corpo = textoJSON(valor);
  if (novaLinha) corpo += '\n';
  res.status = status;
  res.definirConteudo(corpo, "application/json");
}

void responderTextoJSON(Resposta& res, std::string_view texto, int status) {
  res.status = status;
  res.definirConteudo(std::string(texto), "application/json");
}

namespace {


const char* textoStatusRedirecionamento(int status) {
  switch (status) {
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    // Any status not listed, 303 included, gets "See Other".
    default: return "See Other";
  }
}

}  // namespace

void responderRedirecionamento(Resposta& res, std::string_view destino, int status) {
  res.status = status;
  res.definirCabecalho("Location", std::string(destino));
  // The destination is escaped only for the HTML body; Location carries it as given, so callers
  // encode paths first (codificarCaminhoURL).
  res.definirConteudo("<a href=\"" + escaparHTML(destino) + "\">" + textoStatusRedirecionamento(status) + "</a>.\n\n",
                  "text/html; charset=utf-8");
}

// The second argument lists the characters left as they are besides the unreserved set; everything
// else is percent-encoded.
std::string codificarCaminhoURL(std::string_view caminho) { return codificarURL(caminho, "$&+,/:;=@"); }

}  // namespace estacao
