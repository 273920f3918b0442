// Form fields of a request, in the order the site reads them: a URL-encoded
// body (POST, PUT, PATCH), then the query string, then the plain fields of a
// multipart body. The first value of a name counts.
#pragma once

#include "web/http/http.h"
#include "web/http/url.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace estacao {

// Each part is read as LeituraURL::formulario reads it (web/http/url.h).
using CamposFormulario = ParesURL;

// All fields of the request in reading order.
CamposFormulario lerFormulario(const Requisicao& req);

// The first value of `nome`; empty text when absent.
std::string valorFormulario(const CamposFormulario& campos, std::string_view nome);

}  // namespace estacao
