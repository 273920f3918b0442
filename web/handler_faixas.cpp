/*
 * Serves the lanes page. Listing and saving lanes both answer 501 here, with no database access.
 */
#include "web/handlers.h"
#include "web/paginas.h"
#include "web/resposta.h"

void RotaFaixasHTML(const Req&, Res& res) { renderizarPagina(paginas().Faixas, res); }
void RotaAPIListarFaixas(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
void RotaAPIGravarFaixa(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
