// "/api/sistema/registros": the programs' recent log lines from the journal.
//   ?programa=<name>|todos  &nivel=todos|aviso|erro  &linhas=1..1000 (200)
//   &formato=json (default) | texto (a download)
// JSON: {"linhas":[{"hora","programa","nivel","mensagem"}], "cortado", "erro"}
// where "erro" (null when read) says why the journal could not be read. A
// filter value outside the known ones is refused with 400 before anything
// runs.
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "web/http/resposta.h"
#include "web/manutencao/registros.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

std::string hora(std::int64_t microssegundos) {
  return textoDataHora(Instante(std::chrono::microseconds(microssegundos)));
}

}  // namespace

void RotaAPIRegistros(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  auto filtro = lerFiltroRegistros(req.parametro("programa"), req.parametro("nivel"), req.parametro("linhas"));
  const std::string formato = req.parametro("formato");
  if (!formato.empty() && formato != "json" && formato != "texto") filtro = falha("formato desconhecido");
  if (!filtro) {
    responderErroTexto(res, 400, "Filtro inválido: " + filtro.error().texto);
    return;
  }
  const std::string& pasta = ctx.config.caminhos.registros;
  auto lidos = pasta.empty() ? lerRegistros(ctx.comandos, *filtro) : lerRegistrosArquivos(pasta, *filtro);
  if (!lidos) logf("[AVISO] Registros dos programas não lidos: {}", lidos.error().texto);

  if (formato == "texto") {
    std::string texto;
    if (!lidos) texto = "# registros não lidos: " + lidos.error().texto + "\n";
    else {
      // Oldest first, as a log file reads.
      for (auto i = lidos->linhas.rbegin(); i != lidos->linhas.rend(); ++i) {
        texto += fmt::format("{} {} [{}] {}\n", hora(i->microssegundos), i->programa, i->nivel, i->mensagem);
      }
    }
    res.definirCabecalho("Content-Type", "text/plain; charset=utf-8");
    res.definirCabecalho("Content-Disposition",
                         fmt::format("attachment; filename=\"registros-{}-{}.txt\"",
                                     filtro->programa.empty() ? "estacao" : filtro->programa,
                                     formatarLocal(ctx.relogio.agora(), "%Y%m%d-%H%M%S")));
    res.status = 200;
    res.corpo = std::move(texto);
    return;
  }
  Json j;
  j["linhas"] = Json::array();
  j["cortado"] = lidos ? lidos->cortado : false;
  j["erro"] = lidos ? Json(nullptr) : Json(lidos.error().texto);
  if (lidos) {
    for (const auto& l : lidos->linhas) {
      Json linha;
      linha["hora"] = hora(l.microssegundos);
      linha["programa"] = l.programa;
      linha["nivel"] = l.nivel;
      linha["mensagem"] = l.mensagem;
      j["linhas"].push_back(std::move(linha));
    }
  }
  responderJSON(res, j);
}

}  // namespace estacao
