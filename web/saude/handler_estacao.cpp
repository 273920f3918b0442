// "/api/estacao/banco" and "/api/estacao/fatos": whether the database answers
// (for every page's banner and for the login page, which has no session), and
// the station's facts for the dashboard. Neither answers with an error
// status: what cannot be read is null.
#include <chrono>
#include <cmath>

#include "estacao/espaco_disco.h"
#include "common/log.h"
#include "web/site/consultas.h"
#include "web/site/fatos_estacao.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

Json dataHoraOuNulo(Banco& banco, std::string_view sql) {
  auto linha = banco.consultarLinha(sql);
  if (!linha || !*linha || (*linha)->nulo(0)) return nullptr;
  auto t = (*linha)->dataHora(0);
  return t ? Json(textoDataHora(*t)) : Json(nullptr);
}

// The smaller free space of the database's and the samples' file systems, in
// GB (10^9 bytes), one decimal place.
Json livreGB(const EspacoEstacao& e) {
  std::optional<std::uint64_t> menor;
  for (const auto& fs : {e.dados, e.amostras}) {
    if (fs && (!menor || fs->livre < *menor)) menor = fs->livre;
  }
  if (!menor) return nullptr;
  return std::round(static_cast<double>(*menor) / 1e8) / 10;
}

}  // namespace

void RotaAPIEstacaoBanco(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  Json j;
  j["banco_disponivel"] = ctx.estadoBanco.disponivel(ctx.banco);
  responderJSON(res, j);
}

void RotaAPIEstacaoFatos(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  const FontesFatos& f = ctx.fontesFatos;
  Banco& banco = ctx.banco;
  bool bancoOk = ctx.estadoBanco.disponivel(banco);
  Instante agora = ctx.relogio.agora();

  Json j;
  j["hora_local"] = textoDataHora(agora);
  j["fuso_horario"] = nomeFusoHorario(f.variavelTZ);
  j["deslocamento_utc"] = deslocamentoUTC(agora);
  auto ligado = lerTempoLigado(f.tempoLigado);
  j["ligada_ha_segundos"] = ligado ? Json(static_cast<long long>(*ligado)) : Json(nullptr);
  j["site_ha_segundos"] =
      std::chrono::duration_cast<std::chrono::seconds>(ctx.monotonico.agora() - f.inicio).count();
  j["versao"] = versaoEstacao();
  j["banco_disponivel"] = bancoOk;
  j["faixas_placa"] = f.faixasPlaca;

  Json serial;
  serial["dispositivo"] = f.portaSerial;
  auto aberta = f.portaAberta ? f.portaAberta(f.portaSerial) : std::nullopt;
  serial["aberta"] = aberta ? Json(*aberta) : Json(nullptr);
  serial["ultima_passagem"] = nullptr;
  serial["coletor_atualizado_em"] = nullptr;
  Json disco;
  disco["dias_retencao"] = nullptr;
  if (bancoOk) {
    serial["ultima_passagem"] = dataHoraOuNulo(banco, consultas::kUltimaPassagem);
    serial["coletor_atualizado_em"] = dataHoraOuNulo(banco, consultas::kColetorAtualizadoEm);
    auto linha = banco.consultarLinha(consultas::kDiasAteCheio);
    if (linha && *linha && !(*linha)->nulo(0)) {
      if (auto d = (*linha)->inteiro64(0)) disco["dias_retencao"] = *d;
    }
  }
  j["serial"] = serial;
  disco["livre_gb"] = livreGB(medirEspacoEstacao(banco, ctx.config.disco, ctx.config.caminhos.amostras));
  j["disco"] = disco;
  responderJSON(res, j);
}

}  // namespace estacao
