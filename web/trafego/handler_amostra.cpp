// The samples page and "/api/amostras/busca": the sampling windows of a
// period, newest first, ten per page.
#include "common/log.h"
#include "common/tempo.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/http/inteiro_decimal.h"
#include "web/trafego/pagina_registros.h"
#include "web/site/paginas.h"
#include "web/http/resposta.h"

namespace estacao {

namespace {

constexpr int kTamanhoPagina = 10;

// The first value of `nome` in the URL's query string (a form body is not
// looked at), URL-decoded; empty when absent.
std::string parametroConsulta(const Req& req, const std::string& nome) { return req.parametro(nome); }

// "YYYY-MM-DDTHH:MM" to the database's "YYYY-MM-DD HH:MM" + `segundos`; the
// text is otherwise passed on as given.
std::string limite(std::string valor, const std::string& padrao, const char* segundos) {
  if (valor.empty()) return padrao;
  if (auto t = valor.find('T'); t != std::string::npos) valor[t] = ' ';
  return valor + segundos;
}

}  // namespace

void RotaAmostrasHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.amostras, res); }

void RotaAPIFiltroAmostras(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  int pagina = lerInteiroDecimal(parametroConsulta(req, "pagina")).value_or(1);
  if (pagina <= 0) pagina = 1;
  std::string hoje = formatarLocal(ctx.relogio.agora(), "%Y-%m-%d");
  std::string inicio = limite(parametroConsulta(req, "inicio"), hoje + " 00:00:00", ":00");
  std::string fim = limite(parametroConsulta(req, "fim"), hoje + " 23:59:59", ":59");

  Json registros = Json::array();
  // An error that ends the rows early is not reported: the rows read until
  // then are the page.
  auto r = ctx.banco.consultarParcial(
      consultas::kPaginaAmostras,
      {inicio, fim, static_cast<long long>(kTamanhoPagina + 1),
       static_cast<long long>(pagina - 1) * kTamanhoPagina},
      [&](const Linha& l) {
        auto janela = l.dataHora(0);
        auto arquivo = l.texto(1);
        auto enviado = l.inteiro(2);
        if (!janela || !arquivo || !enviado) return;
        Json j;
        j["data_hora_janela"] = textoDataHora(*janela);
        j["nome_arquivo"] = *arquivo;
        j["enviado_servidor"] = *enviado;
        registros.push_back(std::move(j));
      });
  if (!r) {
    logf("[ERRO] Falha na paginação de amostras: {}", r.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  responderPaginaRegistros(res, std::move(registros), pagina, kTamanhoPagina);
}

}  // namespace estacao
