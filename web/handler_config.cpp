/*
 * Serves the settings page, while the settings API answers every request with 501.
 */
#include "web/handlers.h"
#include "web/paginas.h"
#include "web/resposta.h"

void RotaConfigHTML(const Req&, Res& res) { renderizarPagina(paginas().Config, res); }
void RotaAPIConfig(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
