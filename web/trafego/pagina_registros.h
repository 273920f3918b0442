// The reply of a paged list API: {"registros": [...], "pagina_atual": N,
// "tem_mais": bool}.
#pragma once

#include <cstddef>

#include "common/json_texto.h"
#include "web/http/http.h"

namespace estacao {

// `registros` are the rows read for page `pagina` with one row more than a
// page holds (LIMIT tamanhoPagina + 1): that extra row only tells that
// another page follows, and is not sent.
void responderPaginaRegistros(Resposta& res, Json registros, int pagina, std::size_t tamanhoPagina);

}  // namespace estacao
