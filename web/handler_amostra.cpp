/*
 * Serves the samples page, while its filter API answers every request with 501.
 */
#include "web/handlers.h"
#include "web/paginas.h"
#include "web/resposta.h"

void RotaAmostrasHTML(const Req&, Res& res) { renderizarPagina(paginas().Amostras, res); }
void RotaAPIFiltroAmostras(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
