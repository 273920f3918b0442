/*
 * Cross-site request checks. The declared origin (Origin, or else Referer) is parsed into a scheme
 * and an authority. That authority and Host are both lower-cased, limited to host characters and
 * stripped of the scheme's default port, then compared as strings.
 */
#include "web/http/origem.h"

#include <algorithm>
#include <string>

namespace estacao {

namespace {

std::string minusculas(std::string_view s) {
  std::string r(s);
  // Lower-cases ASCII only, with no dependence on the locale, unlike std::tolower.
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

std::string_view aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A host[:port] in lower case without the scheme's default port; "" when it
// holds characters no host name or address literal has.
std::string autoridadeNormal(std::string_view autoridade, std::string_view portaPadrao) {
  std::string a = minusculas(autoridade);
  if (a.empty()) return "";
  for (char c : a) {
    bool permitido = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' ||
                     c == '[' || c == ']' || c == '_';
    // Any other character ('/', '@', '%', a blank) makes the authority unusable, and the empty
    // result never matches.
    if (!permitido) return "";
  }
  // The port follows the last colon, unless that colon is inside an IPv6 literal.
  size_t doisPontos = a.rfind(':');
  size_t colchete = a.rfind(']');
  // "[::1]" has colons but its last ']' comes after them, so there is no port. "Example.COM:80"
  // under http gives "example.com"; under https ":80" stays.
  if (doisPontos != std::string::npos && (colchete == std::string::npos || doisPontos > colchete)) {
    if (std::string_view(a).substr(doisPontos + 1) == portaPadrao) a.erase(doisPontos);
  }
  return a;
}

// The scheme and the normalised authority of "scheme://authority[/...]".
struct Origem {
  std::string esquema;
  std::string autoridade;
};

std::optional<Origem> lerOrigem(std::string_view texto) {
  texto = aparar(texto);
  size_t separador = texto.find("://");
  if (separador == std::string_view::npos) return std::nullopt;
  std::string esquema = minusculas(texto.substr(0, separador));
  if (esquema != "http" && esquema != "https") return std::nullopt;
  std::string_view resto = texto.substr(separador + 3);
  resto = resto.substr(0, resto.find_first_of("/?#"));
  if (resto.find('@') != std::string_view::npos) return std::nullopt;  // user info: no browser sends it
  std::string autoridade = autoridadeNormal(resto, esquema == "http" ? "80" : "443");
  if (autoridade.empty()) return std::nullopt;
  return Origem{esquema, autoridade};
}

}  // namespace

bool ehMetodoSeguro(std::string_view metodo) {
  return metodo == "GET" || metodo == "HEAD" || metodo == "OPTIONS" || metodo == "TRACE";
}

bool origemAceita(std::optional<std::string_view> host, std::optional<std::string_view> origin,
                  std::optional<std::string_view> referer) {
  // Origin wins even when Referer names something else. Origin "null" has no "://", so it fails to
  // parse and is refused.
  std::optional<std::string_view> declarada = origin ? origin : referer;
  if (!declarada) return true;
  if (!host) return false;
  auto o = lerOrigem(*declarada);
  if (!o) return false;
  std::string local = autoridadeNormal(aparar(*host), o->esquema == "http" ? "80" : "443");
  return !local.empty() && local == o->autoridade;
}

bool ehTipoJSON(std::string_view tipoConteudo) {
  std::string_view tipo = aparar(tipoConteudo.substr(0, tipoConteudo.find(';')));
  return minusculas(tipo) == "application/json";
}

}  // namespace estacao
