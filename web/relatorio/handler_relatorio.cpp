// The daily report page ("/relatorio", printed on A4 from the browser) and its
// data:
// - "/api/relatorio/dia?data=YYYY-MM-DD" (today by default): the station's
//   number and place, and the day per lane and for all lanes (see
//   relatorio_dia.h), with the category names and the lane-health intervals;
// - "/api/relatorio/local": GET the station's place, POST it as JSON
//   {"rodovia", "km", "municipio", "uf", "sentidos"} (texts, each bounded).
#include "common/log.h"
#include "common/tempo.h"
#include "web/http/json_entrada.h"
#include "web/http/resposta.h"
#include "web/relatorio/relatorio_dia.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"
#include "web/trafego/trafego_json.h"

namespace estacao {

namespace {

// The fields follow the column order of the stored row (texto(0) to texto(4)) and the order of the
// parameters for kGravarLocalEstacao.
struct LocalEstacao {
  std::string rodovia, km, municipio, uf, sentidos;
};

// Each field's name and its longest text, in characters (the column's size).
struct CampoLocal {
  const char* chave;
  // A pointer to member lets one table entry name the field it reads or writes. So reading, the
  // JSON output and the length limits all follow kCamposLocal.
  std::string LocalEstacao::*campo;
  size_t maximo;
};
const CampoLocal kCamposLocal[] = {{"rodovia", &LocalEstacao::rodovia, 60},
                                   {"km", &LocalEstacao::km, 20},
                                   {"municipio", &LocalEstacao::municipio, 60},
                                   {"uf", &LocalEstacao::uf, 2},
                                   {"sentidos", &LocalEstacao::sentidos, 120}};

size_t caracteres(const std::string& s) {
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "São" is 4 bytes and counts
  // as 3.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The place as stored; empty fields when no row was written yet (or the
// table is missing on a station not yet updated, which is logged).
LocalEstacao lerLocal(Banco& banco) {
  LocalEstacao l;
  // Each row overwrites l, so the last row wins, and no row leaves every field empty. A NULL
  // column becomes "".
  auto r = banco.consultar(consultas::kLerLocalEstacao, {}, [&](const Linha& x) {
    l = {x.texto(0).value_or(""), x.texto(1).value_or(""), x.texto(2).value_or(""), x.texto(3).value_or(""),
         x.texto(4).value_or("")};
  });
  if (!r) logf("[ERRO] Falha ao ler local_estacao: {}", r.error().texto);
  return l;
}

Json localJson(const LocalEstacao& l) {
  Json j;
  for (const auto& c : kCamposLocal) j[c.chave] = l.*(c.campo);
  return j;
}

Json percentisJson(const Percentis& p) {
  Json j = Json::array();
  for (const auto& v : p) j.push_back(opcional(v));
  return j;
}

Json faixaJson(const TrafegoFaixa& f) {
  Json j;
  j["faixa"] = f.faixa;
  j["veiculos"] = f.veiculos;
  j["sem_velocidade"] = f.semVelocidade;
  j["velocidade_media"] = opcional(f.velocidadeMedia);
  j["percentis"] = percentisJson(f.percentis);
  j["por_hora"] = lista(f.porHora);
  Json falha = Json::array();
  // Any nonzero failure mask for an hour becomes true; which bits were set is not sent.
  for (MascaraFalha m : f.falhaPorHora) falha.push_back(m != 0);
  j["hora_com_falha"] = std::move(falha);
  Json ph = Json::array();
  for (const auto& p : f.percentisPorHora) ph.push_back(percentisJson(p));
  j["percentis_por_hora"] = std::move(ph);
  j["categorias"] = lista(f.categorias);
  j["bandas"] = lista(f.velocidades);
  return j;
}

}  // namespace

void RotaRelatorioHTML(Ctx& ctx, const Req&, Res& res) { renderizarPagina(ctx.paginas.relatorio, res); }

void RotaAPIRelatorioDia(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  const Instante agora = ctx.relogio.agora();
  std::string data = req.parametro("data");
  // The default date and gerado_em both come from the same instant, agora, so they agree even just
  // after midnight.
  if (data.empty()) data = formatarLocal(agora, "%Y-%m-%d");
  else if (!ehData(data)) {
    // A non-empty date that ehData rejects gets a 400 before the database is queried.
    responderErroTexto(res, 400, "Data inválida: use AAAA-MM-DD");
    return;
  }
  auto rel = calcularRelatorioDia(ctx.banco, data, agora);
  if (!rel) {
    logf("[ERRO] Falha ao calcular o relatório do dia: {}", rel.error().texto);
    responderErroTexto(res, 500, "Erro interno");
    return;
  }
  // equipamento stays null when the query fails, finds no row or the column is not an integer. The
  // report is sent anyway.
  Json equipamento = nullptr;
  auto e = ctx.banco.consultarLinha(consultas::kNumeroEquipamento, {});
  if (e && *e) {
    if (auto n = (*e)->inteiro(0)) equipamento = *n;
  }
  Json categorias = Json::array();
  auto c = ctx.banco.consultar(consultas::kCategoriasComNomes, {}, [&](const Linha& l) {
    Json j;
    j["id"] = l.inteiro(0).value_or(0);
    j["descricao"] = l.texto(1).value_or("");
    j["comprimento_min_cm"] = l.inteiro(2).value_or(0);
    j["comprimento_max_cm"] = l.inteiro(3).value_or(0);
    categorias.push_back(std::move(j));
  });
  // A failure here is only logged, and the report goes out with whatever categories were gathered
  // before it.
  if (!c) logf("[ERRO] Falha ao ler as descrições das categorias: {}", c.error().texto);
  Json saude = Json::array();
  for (const auto& i : rel->saude) {
    Json j;
    j["faixa"] = i.faixa;
    j["estado"] = i.estado;
    j["inicio"] = i.inicio;
    j["fim"] = i.fim;
    j["comecou_antes"] = i.comecouAntes;
    j["em_curso"] = i.emCurso;
    saude.push_back(std::move(j));
  }
  Json faixas = Json::array();
  for (const auto& f : rel->faixas) faixas.push_back(faixaJson(f));
  Json j;
  j["data"] = rel->data;
  j["gerado_em"] = formatarLocal(agora, "%Y-%m-%d %H:%M:%S");
  j["id_equipamento"] = equipamento;
  j["local"] = localJson(lerLocal(ctx.banco));
  j["percentis"] = lista(kPercentis);
  j["categorias"] = std::move(categorias);
  j["bandas_velocidade"] = Json::array({"abaixo de 40", "40 a 60", "60 a 80", "80 a 100", "100 a 120", "120 a 140", "140 ou mais"});
  j["faixas"] = std::move(faixas);
  j["total"] = faixaJson(rel->total);
  j["deixados_de_fora"] = rel->deixadosDeFora;
  j["saude"] = std::move(saude);
  responderJSON(res, j);
}

void RotaAPIRelatorioLocal(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  // Any method other than GET is handled as the save.
  if (req.metodo == "GET") {
    responderJSON(res, localJson(lerLocal(ctx.banco)));
    return;
  }
  LocalEstacao l;
  auto corpo = CorpoJSON::ler(req.corpo);
  if (!corpo) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  // All five fields are read first, and valido() is checked once afterwards, so every fault in the
  // body leads to the same 400.
  for (const auto& c : kCamposLocal) corpo->texto(c.chave, l.*(c.campo));
  if (!corpo->valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  for (const auto& c : kCamposLocal) {
    // The limit is in characters, not bytes: "uf" allows 2, so "SP" passes and "SPX" is refused.
    if (caracteres(l.*(c.campo)) > c.maximo) {
      responderErroTexto(res, 400, std::string("Payload inválido: ") + c.chave + " passa de " + std::to_string(c.maximo) +
                                       " caracteres");
      return;
    }
  }
  auto r = ctx.banco.executar(consultas::kGravarLocalEstacao, {l.rodovia, l.km, l.municipio, l.uf, l.sentidos});
  if (!r) {
    logf("[ERRO] Falha ao gravar local_estacao: {}", r.error().texto);
    responderErroTexto(res, 500, "Erro ao gravar o local da estação");
    return;
  }
  responderTextoJSON(res, "{\"status\":\"atualizado\"}");
}

}  // namespace estacao
