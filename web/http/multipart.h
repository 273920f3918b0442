// A multipart/form-data body split into its parts.
#pragma once

#include <string_view>
#include <vector>

#include "web/http/http.h"

namespace estacao {

// The parts of `corpo` under the boundary named in `tipoConteudo`
// ("multipart/form-data; boundary=X"). Each part's name and file name come
// from its Content-Disposition; a part without a name is skipped. A body
// that is not multipart, or whose framing breaks, gives the parts read
// before the break.
std::vector<ParteFormulario> lerMultipart(std::string_view tipoConteudo, std::string_view corpo);

// True when `tipoConteudo` is multipart/form-data (parameters ignored).
bool ehMultipart(std::string_view tipoConteudo);

}  // namespace estacao
