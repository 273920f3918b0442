// Every HTTP handler of the administration site, and the route table that
// binds them to one context. Each area's file holds its page and its JSON
// APIs; a handler is a function of (context, request) to reply, so it can be
// called in-process with a context of its own.
#pragma once

#include "web/http/http.h"
#include "web/http/roteador.h"
#include "web/site/contexto.h"

namespace estacao {

using Req = Requisicao;
using Res = Resposta;
using Ctx = ContextoWeb;

// The site's routes, each with its methods, its checks (session, origin,
// body type, export place) and its queue, logged, and bound to `ctx` (which
// must outlive the table).
Roteador montarRotas(ContextoWeb& ctx);

// web/sessao/handler_auth
void RotaIndex(Ctx&, const Req&, Res&);
void RotaLogin(Ctx&, const Req&, Res&);
void RotaLogout(Ctx&, const Req&, Res&);
// "/logout/todas": a POST ends every session of the logged-in user.
void RotaLogoutTodas(Ctx&, const Req&, Res&);

// web/trafego/handler_dash
void RotaDashboardHTML(Ctx&, const Req&, Res&);
void RotaAPIMetricsDevice(Ctx&, const Req&, Res&);
void RotaAPIMetricsAmostra(Ctx&, const Req&, Res&);
void RotaAPIMetricsPassagem(Ctx&, const Req&, Res&);

// web/sistema/handler_disco
void RotaAPIEstacaoDisco(Ctx&, const Req&, Res&);

// web/sistema/handler_rede
void RotaRedeHTML(Ctx&, const Req&, Res&);
void RotaAPIRede(Ctx&, const Req&, Res&);

// web/trafego/handler_amostra
void RotaAmostrasHTML(Ctx&, const Req&, Res&);
void RotaAPIFiltroAmostras(Ctx&, const Req&, Res&);

// web/configuracao/handler_faixas
void RotaFaixasHTML(Ctx&, const Req&, Res&);
void RotaAPIListarFaixas(Ctx&, const Req&, Res&);
void RotaAPIGravarFaixa(Ctx&, const Req&, Res&);

// web/configuracao/handler_config
void RotaConfigHTML(Ctx&, const Req&, Res&);
void RotaAPIConfig(Ctx&, const Req&, Res&);

// web/sistema/handler_sistema
void RotaSistemaHTML(Ctx&, const Req&, Res&);
void RotaAPISistema(Ctx&, const Req&, Res&);

// web/trafego/handler_trafego
void RotaAPITrafegoHoje(Ctx&, const Req&, Res&);

// web/trafego/handler_exportar
void RotaAPIAmostraJanela(Ctx&, const Req&, Res&);
void RotaAPIAmostraArquivo(Ctx&, const Req&, Res&);
void RotaAPIAmostrasCSV(Ctx&, const Req&, Res&);
void RotaAPIPassagensCSV(Ctx&, const Req&, Res&);
// web/saude/handler_estacao: whether the database answers; the station's facts.
void RotaAPIEstacaoBanco(Ctx&, const Req&, Res&);
void RotaAPIEstacaoFatos(Ctx&, const Req&, Res&);

// web/sessao/handler_senha: the logged-in user's password change.
void RotaAPITrocarSenha(Ctx&, const Req&, Res&);
// web/saude/handler_saude_faixas
void RotaAPISaudeFaixas(Ctx&, const Req&, Res&);
// web/saude/handler_envio
void RotaAPIEnvioSaude(Ctx&, const Req&, Res&);

// web/trafego/handler_trafego_dia: any day by window and hour, a week by day.
void RotaAPITrafegoDia(Ctx&, const Req&, Res&);
void RotaAPITrafegoSemana(Ctx&, const Req&, Res&);

// web/trafego/handler_ocorrencias
void RotaOcorrenciasHTML(Ctx&, const Req&, Res&);
void RotaAPIOcorrenciasBusca(Ctx&, const Req&, Res&);
void RotaAPIOcorrenciasTipos(Ctx&, const Req&, Res&);

// web/manutencao/handler_central: the site's requests to the uploader (test
// the central link now, send pending items now).
void RotaAPIPedidoCentral(Ctx&, const Req&, Res&);
// web/manutencao/handler_relogio: the station's time (every page's footer),
// and with the clock's synchronisation (system page).
void RotaAPIEstacaoHora(Ctx&, const Req&, Res&);
void RotaAPIEstacaoRelogio(Ctx&, const Req&, Res&);
// web/manutencao/handler_registros: the programs' recent log lines.
void RotaAPIRegistros(Ctx&, const Req&, Res&);
// web/manutencao/handler_copia: the settings file, its preview and its restore.
void RotaAPICopiaConfiguracao(Ctx&, const Req&, Res&);
void RotaAPIPreviaConfiguracao(Ctx&, const Req&, Res&);
void RotaAPIRestaurarConfiguracao(Ctx&, const Req&, Res&);
// web/configuracao/handler_faixas_lote: every lane of the board at once, and
// the loop distance from a test vehicle's passages.
void RotaAPIFaixasPlaca(Ctx&, const Req&, Res&);
void RotaAPIGravarFaixasLote(Ctx&, const Req&, Res&);
void RotaAPIPassagensFaixa(Ctx&, const Req&, Res&);
void RotaAPICalibrarFaixa(Ctx&, const Req&, Res&);
// web/aovivo/handler_ao_vivo: the live page and its event stream.
void RotaAoVivoHTML(Ctx&, const Req&, Res&);
void RotaAPIAoVivoFluxo(Ctx&, const Req&, Res&);
// web/trafego/handler_planilha: the samples page's exports for a spreadsheet
// set to Brazilian Portuguese.
void RotaAPIAmostrasPlanilha(Ctx&, const Req&, Res&);
void RotaAPIPassagensPlanilha(Ctx&, const Req&, Res&);

// web/relatorio/handler_relatorio: the daily report to print, its data and
// the station's place.
void RotaRelatorioHTML(Ctx&, const Req&, Res&);
void RotaAPIRelatorioDia(Ctx&, const Req&, Res&);
void RotaAPIRelatorioLocal(Ctx&, const Req&, Res&);

}  // namespace estacao
