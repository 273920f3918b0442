/*
 * Sends one page of a list as JSON, turning the single look-ahead row into tem_mais.
 */
#include "web/trafego/pagina_registros.h"

#include <utility>

#include "web/http/resposta.h"

namespace estacao {

void responderPaginaRegistros(Resposta& res, Json registros, int pagina, std::size_t tamanhoPagina) {
  bool temMais = registros.size() > tamanhoPagina;
  // With a page of 20 and 21 rows read, row 21 is erased and tem_mais is true.
  if (temMais) registros.erase(registros.begin() + static_cast<std::ptrdiff_t>(tamanhoPagina), registros.end());
  Json resposta;
  resposta["registros"] = std::move(registros);
  resposta["pagina_atual"] = pagina;
  resposta["tem_mais"] = temMais;
  responderJSON(res, resposta);
}

}  // namespace estacao
