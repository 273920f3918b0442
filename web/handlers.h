// Every HTTP handler of the administration site. The route table (web/main)
// wires them; each area's file holds its page and its JSON APIs.
#pragma once

#include "web/http.h"

using Req = Requisicao;
using Res = Resposta;

// web/handler_auth
void RotaIndex(const Req&, Res&);
void RotaLogin(const Req&, Res&);
void RotaLogout(const Req&, Res&);

// web/handler_dash
void RotaDashboardHTML(const Req&, Res&);
void RotaAPIMetricsDevice(const Req&, Res&);
void RotaAPIMetricsAmostra(const Req&, Res&);
void RotaAPIMetricsPassagem(const Req&, Res&);

// web/handler_disco
void RotaAPIEstacaoDisco(const Req&, Res&);

// web/handler_rede
void RotaRedeHTML(const Req&, Res&);
void RotaAPIRede(const Req&, Res&);

// web/handler_amostra
void RotaAmostrasHTML(const Req&, Res&);
void RotaAPIFiltroAmostras(const Req&, Res&);

// web/handler_faixas
void RotaFaixasHTML(const Req&, Res&);
void RotaAPIListarFaixas(const Req&, Res&);
void RotaAPIGravarFaixa(const Req&, Res&);

// web/handler_config
void RotaConfigHTML(const Req&, Res&);
void RotaAPIConfig(const Req&, Res&);

// web/handler_sistema
void RotaSistemaHTML(const Req&, Res&);
void RotaAPISistema(const Req&, Res&);
