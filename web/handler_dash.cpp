/*
 * Serves the dashboard page. The device, sample and passage metrics APIs each answer 501 with the
 * text "indisponível" and no data.
 */
#include "web/handlers.h"
#include "web/paginas.h"
#include "web/resposta.h"

void RotaDashboardHTML(const Req&, Res& res) { renderizarPagina(paginas().Dashboard, res); }
void RotaAPIMetricsDevice(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
void RotaAPIMetricsAmostra(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
void RotaAPIMetricsPassagem(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
