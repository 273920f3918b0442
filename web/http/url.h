// The site's one reader of "name=value&..." text and its one percent-encoder.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace estacao {

using ParesURL = std::vector<std::pair<std::string, std::string>>;

// How a text of pairs is read. Both split at '&', decode '+' as a blank and
// %XX escapes, and skip empty pairs.
enum class LeituraURL {
  // A query string: pieces trimmed of blanks; the first non-blank piece
  // between '=' is the name, the last one the value; a pair without a name is
  // skipped; a bad escape stays as written and %uXXXX is a UTF-8 character.
  consulta,
  // A form (URL-encoded body or query, as the login reads them): a pair with a
  // bad escape or a ';' is skipped; a pair without '=' has an empty value.
  formulario,
};

ParesURL lerParesURL(std::string_view texto, LeituraURL leitura);

// %XX (and %uXXXX as UTF-8) decoded, '+' a blank when `maisEhEspaco`; an
// escape that is not one stays as written.
std::string decodificarURL(std::string_view texto, bool maisEhEspaco);

// Letters, digits, "-._~" and the bytes of `mantidos` as they are; every other
// byte as %XX (upper-case hex).
std::string codificarURL(std::string_view texto, std::string_view mantidos);

}  // namespace estacao
