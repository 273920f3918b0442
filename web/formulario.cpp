/*
 * Collects a request's form fields into an ordered list of name/value pairs. decodificar undoes
 * '+' and %XX escapes, lerCamposURL splits text on '&' and '=' and decodes each part, and
 * lerFormulario appends the fields of the URL-encoded body, the query string and the multipart
 * parts in that order. valorFormulario then returns the earliest match, so a body field wins over
 * a query field of the same name.
 */
#include "web/formulario.h"

namespace {

// Returns -1 for any character that is not a hex digit; the caller treats that as a bad escape.
int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decodificar(std::string_view s) {
  std::string saida;
  saida.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      saida += ' ';
    } else if (c == '%') {
      // A '%' needs two more characters after it. For "a%4" (size 3) at i=1, i+2 is 3, which is
      // not below 3, so the whole text is refused. "%41" at i=0 passes.
      if (i + 2 >= s.size()) return std::nullopt;
      int alto = valorHex(s[i + 1]), baixo = valorHex(s[i + 2]);
      if (alto < 0 || baixo < 0) return std::nullopt;
      // High digit times 16 plus low digit, so "%2F" gives 2*16+15 = 47, the byte '/'. "%00" puts
      // a NUL byte into the text.
      saida += static_cast<char>(alto * 16 + baixo);
      i += 2;
    } else {
      saida += c;
    }
  }
  return saida;
}

bool ehFormularioURL(const Requisicao& req) {
  std::string tipo = req.cabecalho("Content-Type");
  // Drops parameters such as "; charset=utf-8", then trailing blanks, then lowercases the rest.
  // Leading blanks are kept, so " application/x-www-form-urlencoded" does not match.
  tipo = tipo.substr(0, tipo.find(';'));
  while (!tipo.empty() && tipo.back() == ' ') tipo.pop_back();
  for (auto& c : tipo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tipo == "application/x-www-form-urlencoded";
}

}  // namespace

CamposFormulario lerCamposURL(std::string_view texto) {
  CamposFormulario campos;
  while (!texto.empty()) {
    size_t fim = texto.find('&');
    std::string_view par = texto.substr(0, fim);
    texto = fim == std::string_view::npos ? std::string_view{} : texto.substr(fim + 1);
    // Empty pairs, as in "a=1&&b=2", are skipped, and so is any pair holding a ';' anywhere.
    if (par.empty() || par.find(';') != std::string_view::npos) continue;
    size_t igual = par.find('=');
    auto nome = decodificar(par.substr(0, igual));
    // Only the first '=' splits the pair: "a==b" gives name "a" and value "=b", and "a" alone
    // gives an empty value.
    auto valor = decodificar(igual == std::string_view::npos ? std::string_view{} : par.substr(igual + 1));
    if (!nome || !valor) continue;
    campos.emplace_back(std::move(*nome), std::move(*valor));
  }
  return campos;
}

CamposFormulario lerFormulario(const Requisicao& req) {
  CamposFormulario campos;
  // The body is parsed only for these three methods and only when the Content-Type is URL-encoded.
  if ((req.metodo == "POST" || req.metodo == "PUT" || req.metodo == "PATCH") && ehFormularioURL(req)) {
    campos = lerCamposURL(req.corpo);
  }
  auto q = req.alvo.find('?');
  if (q != std::string::npos) {
    auto daConsulta = lerCamposURL(std::string_view(req.alvo).substr(q + 1));
    campos.insert(campos.end(), daConsulta.begin(), daConsulta.end());
  }
  // The server has already split a multipart body; files are not fields.
  for (const auto& parte : req.partes) {
    // Parts that carry a file name are left out; only plain multipart fields become form fields.
    if (parte.nomeArquivo.empty()) campos.emplace_back(parte.nome, parte.conteudo);
  }
  return campos;
}

// A linear search that returns a copy of the first match, so a duplicate name later in the list is
// never seen.
std::string valorFormulario(const CamposFormulario& campos, std::string_view nome) {
  for (const auto& [n, v] : campos) {
    if (n == nome) return v;
  }
  return "";
}
