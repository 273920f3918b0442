#include "web/handlers.h"
#include "web/paginas.h"
#include "web/resposta.h"

void RotaRedeHTML(const Req&, Res& res) { renderizarPagina(paginas().Rede, res); }
void RotaAPIRede(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
