/*
 * Fills an httplib response as a plain-text error with a trailing newline, as a JSON value or
 * ready JSON text, or as a redirect; each one sets the status, the content type and the body.
 */
#include "web/resposta.h"

#include <string>

void responderErroTexto(httplib::Response& res, int status, std::string_view mensagem) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  std::string corpo(mensagem);
  corpo += '\n';
  res.set_content(corpo, "text/plain; charset=utf-8");
}

void responderJSON(httplib::Response& res, const Json& valor, bool novaLinha, int status) {
  std::string corpo = textoJSON(valor);
  if (novaLinha) corpo += '\n';
  res.status = status;
  res.set_content(corpo, "application/json");
}

void responderTextoJSON(httplib::Response& res, std::string_view texto, int status) {
  res.status = status;
  res.set_content(std::string(texto), "application/json");
}

void responderRedirecionamento(httplib::Response& res, std::string_view destino, int status) {
  res.status = status;
  res.set_header("Location", std::string(destino));
  // The body links to the destination as well as the Location header.
  res.set_content("<a href=\"" + std::string(destino) + "\">See Other</a>.\n\n", "text/html; charset=utf-8");
}
