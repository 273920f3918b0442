#include "web/handlers.h"
#include "web/paginas.h"
#include "web/resposta.h"

void RotaSistemaHTML(const Req&, Res& res) { renderizarPagina(paginas().Sistema, res); }
void RotaAPISistema(const Req&, Res& res) { responderErroTexto(res, 501, "indisponível"); }
