// "/api/estacao/hora": the station's time for every page's footer (no
// database, no command: cheap enough for each page to ask now and then), and
// "/api/estacao/relogio": the same with the clock's synchronisation (NTP on
// or off, synchronised, server, offset) for the system page.
//
//   {"epoch_ms", "hora_local", "deslocamento_utc", "fuso_horario"
//    [, "sincronizacao": {"estado","ntp_ativo","sincronizado","servidor",
//                         "deslocamento_ms","erro"}]}
#include <chrono>

#include "web/http/resposta.h"
#include "web/manutencao/relogio_estacao.h"
#include "web/site/fatos_estacao.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

Json hora(Ctx& ctx) {
  Instante agora = ctx.relogio.agora();
  Json j;
  j["epoch_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count();
  j["hora_local"] = textoDataHora(agora);
  j["deslocamento_utc"] = deslocamentoUTC(agora);
  j["fuso_horario"] = nomeFusoHorario(ctx.fontesFatos.variavelTZ);
  return j;
}

}  // namespace

void RotaAPIEstacaoHora(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  responderJSON(res, hora(ctx));
}

void RotaAPIEstacaoRelogio(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  Json sincronizacao = paraJson(lerSincronizacao(ctx.comandos));
  // Read after the commands, so the time is the reply's own.
  Json j = hora(ctx);
  j["sincronizacao"] = std::move(sincronizacao);
  responderJSON(res, j);
}

}  // namespace estacao
