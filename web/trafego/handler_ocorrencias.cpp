// The events page and its APIs: "/api/ocorrencias/busca" lists the station's
// events of a period, newest first, ten per page, with their descriptions and
// whether the central server has them, filtered by code and by delivery;
// "/api/ocorrencias/tipos" lists the known codes for the filter.
//
// The search walks the time index backwards from the period's end, so a page
// costs about its own rows plus the skipped ones whatever the table's size.
// The optional filters are parameters of one fixed statement (-1: no filter).
#include <cctype>

#include "common/log.h"
#include "common/tempo.h"
#include "web/site/consultas.h"
#include "web/http/inteiro_decimal.h"
#include "web/trafego/pagina_registros.h"
#include "web/site/paginas.h"
#include "web/http/resposta.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

constexpr int kTamanhoPagina = 10;

// "YYYY-MM-DDTHH:MM" or "YYYY-MM-DD HH:MM" (as the period picker sends it),
// digits where digits belong.
bool minutoValido(const std::string& v) {
  if (v.size() != 16) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    bool ok = (i == 4 || i == 7) ? c == '-' : i == 10 ? (c == 'T' || c == ' ') : i == 13 ? c == ':'
                                                        : std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) return false;
  }
  return true;
}

// The period's bound for the database, or nullopt when `valor` is not a minute.
std::optional<std::string> limite(std::string valor, const std::string& padrao, const char* segundos) {
  if (valor.empty()) return padrao;
  if (!minutoValido(valor)) return std::nullopt;
  valor[10] = ' ';
  return valor + segundos;
}

}  // namespace

void RotaOcorrenciasHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.ocorrencias, res); }

void RotaAPIOcorrenciasBusca(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  int pagina = lerInteiroDecimal(req.parametro("pagina")).value_or(1);
  if (pagina <= 0) pagina = 1;
  std::string hoje = formatarLocal(ctx.relogio.agora(), "%Y-%m-%d");
  auto inicio = limite(req.parametro("inicio"), hoje + " 00:00:00", ":00");
  auto fim = limite(req.parametro("fim"), hoje + " 23:59:59", ":59");
  if (!inicio || !fim) {
    responderErroTexto(res, 400, "Período inválido: use AAAA-MM-DDTHH:MM.");
    return;
  }
  long long codigo = -1;
  if (std::string c = req.parametro("codigo"); !c.empty()) {
    auto v = lerInteiroDecimal(c);
    if (!v || *v < 0) {
      responderErroTexto(res, 400, "Tipo de ocorrência inválido.");
      return;
    }
    codigo = *v;
  }
  long long enviado = -1;
  if (std::string e = req.parametro("entrega"); e == "enviada") {
    enviado = 1;
  } else if (e == "pendente") {
    enviado = 0;
  } else if (!e.empty()) {
    responderErroTexto(res, 400, "Filtro de entrega inválido: use enviada ou pendente.");
    return;
  }

  Json registros = Json::array();
  auto r = ctx.banco.consultar(
      consultas::kBuscaOcorrencias,
      {*inicio, *fim, codigo, codigo, enviado, enviado, static_cast<long long>(kTamanhoPagina + 1),
       static_cast<long long>(pagina - 1) * kTamanhoPagina},
      [&](const Linha& l) {
        auto id = l.inteiro(0);
        auto quando = l.dataHora(1);
        auto cod = l.inteiro(2);
        auto env = l.inteiro(4);
        if (!id || !quando || !cod || !env) return;
        Json j;
        j["id"] = *id;
        j["data_hora_registro"] = textoDataHora(*quando);
        j["codigo_evento"] = *cod;
        // Without a description the uploader never sends the event.
        j["descricao"] = l.nulo(3) ? Json(nullptr) : Json(l.texto(3).value_or(""));
        j["enviado_servidor"] = *env;
        registros.push_back(std::move(j));
      });
  if (!r) {
    logf("[ERRO] Falha na busca de ocorrências: {}", r.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  responderPaginaRegistros(res, std::move(registros), pagina, kTamanhoPagina);
}

void RotaAPIOcorrenciasTipos(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  Json tipos = Json::array();
  auto r = ctx.banco.consultar(consultas::kTiposOcorrencia, {}, [&](const Linha& l) {
    auto codigo = l.inteiro(0);
    auto descricao = l.texto(1);
    if (!codigo || !descricao) return;
    tipos.push_back(Json{{"codigo", *codigo}, {"descricao", *descricao}});
  });
  if (!r) {
    logf("[ERRO] Falha ao ler os tipos de ocorrência: {}", r.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  responderJSON(res, Json{{"tipos", std::move(tipos)}});
}

}  // namespace estacao
