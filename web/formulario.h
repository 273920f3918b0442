// Form fields of a request, in the order the site reads them: a URL-encoded
// body (POST, PUT, PATCH), then the query string, then the plain fields of a
// multipart body. The first value of a name counts.
#pragma once

#include "web/http.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using CamposFormulario = std::vector<std::pair<std::string, std::string>>;

// Decodes "a=1&b=x+y%21": '+' is a blank, %XX a byte; a pair with a bad escape
// or a ';' is skipped; a pair without '=' has an empty value.
CamposFormulario lerCamposURL(std::string_view texto);

// All fields of the request in reading order.
CamposFormulario lerFormulario(const Requisicao& req);

// The first value of `nome`; empty text when absent.
std::string valorFormulario(const CamposFormulario& campos, std::string_view nome);
