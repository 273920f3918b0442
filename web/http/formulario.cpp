/*
 * Gathers a request's form fields from three places, in a fixed order: a URL-encoded body on POST,
 * PUT or PATCH, then the query string, then the non-file parts of a multipart body.
 */
#include "web/http/formulario.h"

namespace estacao {

namespace {

bool ehFormularioURL(const Requisicao& req) {
  std::string tipo = req.cabecalho("Content-Type");
  tipo = tipo.substr(0, tipo.find(';'));
  while (!tipo.empty() && tipo.back() == ' ') tipo.pop_back();
  for (auto& c : tipo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Parameters after ';' such as charset are dropped and case is ignored, so
  // "Application/X-WWW-Form-Urlencoded; charset=UTF-8" matches.
  return tipo == "application/x-www-form-urlencoded";
}

}  // namespace

CamposFormulario lerFormulario(const Requisicao& req) {
  CamposFormulario campos;
  if ((req.metodo == "POST" || req.metodo == "PUT" || req.metodo == "PATCH") && ehFormularioURL(req)) {
    campos = lerParesURL(req.corpo, LeituraURL::formulario);
  }
  auto q = req.alvo.find('?');
  if (q != std::string::npos) {
    auto daConsulta = lerParesURL(std::string_view(req.alvo).substr(q + 1), LeituraURL::formulario);
    campos.insert(campos.end(), daConsulta.begin(), daConsulta.end());
  }
  // The server has already split a multipart body; files are not fields.
  for (const auto& parte : req.partes) {
    if (parte.nomeArquivo.empty()) campos.emplace_back(parte.nome, parte.conteudo);
  }
  return campos;
}

std::string valorFormulario(const CamposFormulario& campos, std::string_view nome) {
  for (const auto& [n, v] : campos) {
    // The first match wins, so a body field shadows a query field of the same name.
    if (n == nome) return v;
  }
  return "";
}

}  // namespace estacao
