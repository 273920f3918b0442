// The lanes page's set-up aids, beside the one-lane routes of handler_faixas:
//   "/api/faixas/placa"        every lane the board counts, configured or not
//   "/api/faixas/gravar-todas" all lanes saved in one transaction
//   "/api/faixas/passagens"    a lane's newest passages, measured as now
//   "/api/faixas/calibrar"     a loop distance from a test vehicle's passages
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "estacao/classificacao.h"
#include "web/configuracao/calibracao.h"
#include "web/configuracao/consultas_faixas.h"
#include "web/configuracao/faixa_doc.h"
#include "web/http/json_entrada.h"
#include "web/http/resposta.h"
#include "web/site/consultas.h"
#include "web/site/rotas.h"

namespace estacao {

namespace {

// kPassagensPadrao applies when "limite" is absent. A larger "limite" is clamped to
// kPassagensMaximo, not refused.
constexpr int kPassagensPadrao = 20;
constexpr int kPassagensMaximo = 100;
// Caps the passages in one calibration body; more than this is refused before any query runs.
constexpr size_t kPassagensCalibracaoMaximo = 50;

// Rounds to one decimal: 12.34 becomes 123.4, which rounds to 123 and returns 12.3. std::round
// sends halves away from zero.
double umaCasa(double v) { return std::round(v * 10.0) / 10.0; }

// Shared by the passages and calibration routes; the upper bound is the board's lane count.
std::string textoFaixaInvalida(int faixasPlaca) {
  return "Número de faixa inválido: use de 1 a " + std::to_string(faixasPlaca) + ".";
}

// The distance the samplers measure `faixa` with right now.
Resultado<double> distanciaEmUso(Banco& banco, int faixa) {
  // A failed query is passed back as the error. An absent row or a non-integer distance leaves the
  // map without this lane, and distanciaDaFaixa then decides the value.
  auto linha = banco.consultarLinha(consultas::kDistanciaDaFaixa, {static_cast<long long>(faixa)});
  if (!linha) return std::unexpected(linha.error());
  Distancias d;
  if (*linha) {
    if (auto v = (*linha)->inteiro(0)) d[faixa] = *v;
  }
  return distanciaDaFaixa(d, faixa);
}

// One writer for both the current and the suggested measure; the caller picks the two keys, and
// both values are rounded to one decimal.
void jsonMedida(const Medida& m, const char* velocidade, const char* comprimento, Json& j) {
  j[velocidade] = umaCasa(m.velocidade);
  j[comprimento] = umaCasa(m.comprimento);
}

}  // namespace

// Lists lanes 1 to the board's count, each with its stored row or with defaults, plus every stored
// row outside that range. Unlike the plain listing, this uses consultar, so an error partway
// through the rows ends in 500 and not in a short list.
void RotaAPIFaixasPlaca(Ctx& ctx, const Req&, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  const int placa = ctx.fontesFatos.faixasPlaca;
  std::map<int, DocFaixa> cadastradas;
  auto r = ctx.banco.consultar(consultas::kListarFaixas, {}, [&](const Linha& l) {
    auto a = l.inteiro(0), b = l.inteiro(1), c = l.inteiro(2), d = l.inteiro(3), e = l.inteiro(4);
    // A row with any unreadable column is dropped, so its lane shows as not registered and with
    // defaults.
    if (a && b && c && d && e) cadastradas[*a] = {*a, *b, *c, *d, *e};
  });
  if (!r) {
    responderErroTexto(res, 500, "Erro ao listar as faixas");
    return;
  }
  Json faixas = Json::array();
  // When the board count is zero or less, this loop adds nothing, and every stored row lands in
  // fora_da_placa.
  for (int n = 1; n <= placa; ++n) {
    auto it = cadastradas.find(n);
    // A lane without a row counts as active (the dashboard's rule) and is
    // measured with the samplers' default distance.
    DocFaixa f = it != cadastradas.end() ? it->second : DocFaixa{n, 1, static_cast<int>(kDistanciaPadraoCm), 0, 0};
    Json j = jsonFaixa(f);
    j["cadastrada"] = it != cadastradas.end();
    // The lane's stored or default distance goes through distanciaDaFaixa as a one-entry map, so
    // the page sees both that value and what the samplers' rule makes of it.
    j["distancia_em_uso_cm"] = distanciaDaFaixa({{n, f.Distancia}}, n);
    faixas.push_back(std::move(j));
  }
  Json fora = Json::array();
  // The map keeps keys in order, so out-of-range rows, zero and negatives included, come out in
  // ascending lane number.
  for (const auto& [n, f] : cadastradas) {
    if (n < 1 || n > placa) fora.push_back(jsonFaixa(f));
  }
  Json j;
  j["faixas_placa"] = placa;
  j["distancia_padrao_cm"] = kDistanciaPadraoCm;
  j["distancia_minima_cm"] = kDistanciaMinimaCm;
  j["distancia_maxima_cm"] = kDistanciaMaximaCm;
  j["faixas"] = std::move(faixas);
  j["fora_da_placa"] = std::move(fora);
  responderJSON(res, j);
}

void RotaAPIGravarFaixasLote(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  std::vector<CorpoJSON> itens;
  auto corpo = CorpoJSON::ler(req.corpo);
  // "faixas" must be a list of objects; anything else, or a body that is not JSON, gets 400.
  if (!corpo || !corpo->objetos("faixas", itens).valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  if (itens.empty()) {
    responderErroTexto(res, 400, "Nenhuma faixa enviada.");
    return;
  }
  // Every lane is checked before anything is written; the first bad one is
  // named and nothing is saved.
  std::vector<DocFaixa> faixas;
  // Catches a lane sent twice. For lanes [3, 5, 3], the third item fails with "Faixa 3 enviada
  // duas vezes". Parsing and validity are checked first, so a repeated invalid lane is reported as
  // invalid.
  std::set<int> vistas;
  for (size_t i = 0; i < itens.size(); ++i) {
    DocFaixa f;
    if (!lerFaixa(itens[i], f)) {
      // Items are counted from 1 in the message, so index 0 is "item 1".
      responderErroTexto(res, 400, "Payload inválido: item " + std::to_string(i + 1) + " da lista.");
      return;
    }
    if (auto motivo = motivoFaixaInvalida(f, ctx.fontesFatos.faixasPlaca)) {
      responderErroTexto(res, 400, "Faixa " + std::to_string(f.Faixa) + ": " + *motivo + " Nenhuma faixa foi gravada.");
      return;
    }
    if (!vistas.insert(f.Faixa).second) {
      responderErroTexto(res, 400, "Faixa " + std::to_string(f.Faixa) + " enviada duas vezes. Nenhuma faixa foi gravada.");
      return;
    }
    faixas.push_back(f);
  }
  std::vector<std::string> estados;
  // estados is cleared at the lambda's start so that, if transacao runs the lambda more than once,
  // only the last run's states remain.
  auto r = ctx.banco.transacao([&](ExecutorSql& tx) -> Resultado<> {
    estados.clear();
    for (const DocFaixa& f : faixas) {
      auto e = tx.executar(consultas::kGravarFaixa,
                           {static_cast<long long>(f.Faixa), static_cast<long long>(f.Ativa),
                            static_cast<long long>(f.Distancia), static_cast<long long>(f.VirtualFx),
                            static_cast<long long>(f.Sentido)});
      // The first failing lane ends the lambda with an error, and the handler then reports that no
      // change was confirmed.
      if (!e) return std::unexpected(e.error());
      // Affected rows: 1 for a new row, 2 for a changed one, 0 for an unchanged one.
      estados.push_back(e->linhasAfetadas == 1 ? "inserido" : "atualizado");
    }
    return {};
  });
  if (!r) {
    responderErroTexto(res, 500, "Erro ao gravar as faixas: nenhuma alteração foi confirmada pelo banco.");
    return;
  }
  // Observers are told of the change once per batch, and only after the commit succeeded.
  ctx.aoVivo.cadastroMudou();
  Json lista = Json::array();
  // estados gets exactly one entry per lane, in the order of faixas, so index i pairs a lane with
  // its own result.
  for (size_t i = 0; i < faixas.size(); ++i) {
    Json j;
    j["numero_faixa"] = faixas[i].Faixa;
    j["status"] = estados[i];
    lista.push_back(std::move(j));
  }
  Json j;
  j["status"] = "gravado";
  j["faixas"] = std::move(lista);
  responderJSON(res, j);
}

// Lists a lane's newest passages, with speed and length computed from the distance in use now, not
// from the one in force when each passage was recorded.
void RotaAPIPassagensFaixa(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  const int placa = ctx.fontesFatos.faixasPlaca;
  // Accepts only 1 to 6 ASCII digits, so stoi cannot overflow (999999 at most). Signs, blanks and
  // "+5" are refused.
  auto numero = [](const std::string& t) -> std::optional<int> {
    if (t.empty() || t.size() > 6 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stoi(t);
  };
  auto faixa = numero(req.parametro("faixa"));
  // A missing, non-numeric or out-of-range lane gets the same 400 message.
  if (!faixa || *faixa < 1 || *faixa > placa) {
    responderErroTexto(res, 400, textoFaixaInvalida(placa));
    return;
  }
  int limite = kPassagensPadrao;
  // An empty "limite" keeps the default of 20; "0" is refused, and "500" becomes 100.
  if (std::string t = req.parametro("limite"); !t.empty()) {
    auto l = numero(t);
    if (!l || *l < 1) {
      responderErroTexto(res, 400, "Limite inválido: use de 1 a " + std::to_string(kPassagensMaximo) + ".");
      return;
    }
    limite = std::min(*l, kPassagensMaximo);
  }
  // The distance is read once, before the passages, so every row is measured with the same value.
  auto distancia = distanciaEmUso(ctx.banco, *faixa);
  if (!distancia) {
    responderErroTexto(res, 500, "Erro ao ler as passagens da faixa");
    return;
  }
  Json passagens = Json::array();
  auto r = ctx.banco.consultar(consultas::kPassagensRecentesDaFaixa,
                               {static_cast<long long>(*faixa), static_cast<long long>(limite)}, [&](const Linha& l) {
    auto id = l.inteiro64(0);
    auto quando = l.texto(1);
    auto tv = l.inteiro(2), to = l.inteiro(3), eixos = l.inteiro(4);
    // A row with any null or wrongly typed column is skipped, so fewer than `limite` passages can
    // come back.
    if (!id || !quando || !tv || !to || !eixos) return;
    Json p;
    p["id"] = *id;
    p["data_hora_registro"] = *quando;
    p["tempo_velocidade_ms"] = *tv;
    p["tempo_ocupacao_ms"] = *to;
    p["quantidade_eixos"] = *eixos;
    // Only a positive speed time is measured; zero or negative gives null speed and length.
    if (*tv > 0) {
      jsonMedida(medirPassagem(*distancia, *tv, *to), "velocidade_kmh", "comprimento_cm", p);
    } else {
      p["velocidade_kmh"] = nullptr;
      p["comprimento_cm"] = nullptr;
    }
    passagens.push_back(std::move(p));
  });
  if (!r) {
    responderErroTexto(res, 500, "Erro ao ler as passagens da faixa");
    return;
  }
  Json j;
  j["numero_faixa"] = *faixa;
  j["distancia_em_uso_cm"] = *distancia;
  j["passagens"] = std::move(passagens);
  responderJSON(res, j);
}

// Suggests a loop distance from a test vehicle of known speed and length and from passages chosen
// on the page. Nothing is saved here; the answer only reports the suggestion and its effect on
// each passage.
void RotaAPICalibrarFaixa(Ctx& ctx, const Req& req, Res& res) {
  res.definirCabecalho("Content-Type", "application/json");
  const int placa = ctx.fontesFatos.faixasPlaca;
  int faixa = 0;
  ReferenciaCalibracao ref;
  std::vector<CorpoJSON> itens;
  auto corpo = CorpoJSON::ler(req.corpo);
  // Each read in the chain must succeed for valido to hold, so one missing or wrongly typed field
  // makes the whole body invalid.
  if (!corpo || !corpo->inteiro("numero_faixa", faixa)
                     .inteiro("velocidade_kmh", ref.velocidadeKmh)
                     .inteiro("comprimento_cm", ref.comprimentoCm)
                     .objetos("passagens", itens)
                     .valido()) {
    responderErroTexto(res, 400, "Payload inválido");
    return;
  }
  if (faixa < 1 || faixa > placa) {
    responderErroTexto(res, 400, textoFaixaInvalida(placa));
    return;
  }
  // Checked before any query, so one request reads at most 50 passages. An empty list passes here,
  // and calibrarDistancia decides what to do with it.
  if (itens.size() > kPassagensCalibracaoMaximo) {
    responderErroTexto(res, 400, "Escolha no máximo " + std::to_string(kPassagensCalibracaoMaximo) + " passagens.");
    return;
  }
  std::vector<PassagemCalibracao> passagens;
  for (CorpoJSON& item : itens) {
    int id = 0;
    if (!item.inteiro("id", id).valido()) {
      responderErroTexto(res, 400, "Payload inválido");
      return;
    }
    // The query matches on both id and lane, so a passage of another lane finds no row and ends in
    // the 400 below.
    auto linha = ctx.banco.consultarLinha(consultas::kPassagemDaFaixa,
                                          {static_cast<long long>(id), static_cast<long long>(faixa)});
    if (!linha) {
      responderErroTexto(res, 500, "Erro ao ler as passagens da faixa");
      return;
    }
    std::optional<int> tv, to;
    if (*linha) {
      auto a = (*linha)->inteiro(0), b = (*linha)->inteiro(1);
      // Both times are set together, and only when both columns read as integers.
      if (a && b) tv = *a, to = *b;
    }
    // An absent row and a row with a null time both get the "not of this lane" message.
    if (!tv || !to) {
      responderErroTexto(res, 400,
                         "A passagem " + std::to_string(id) + " não é da faixa " + std::to_string(faixa) + ".");
      return;
    }
    passagens.push_back({id, *tv, *to});
  }
  // Read after all passages are checked, so a bad passage id is reported before any distance
  // lookup.
  auto distancia = distanciaEmUso(ctx.banco, faixa);
  if (!distancia) {
    responderErroTexto(res, 500, "Erro ao ler a distância da faixa");
    return;
  }
  auto c = calibrarDistancia(ref, passagens, *distancia);
  // calibrarDistancia's refusals are treated as input problems and answered with 400 and its own
  // text.
  if (!c) {
    responderErroTexto(res, 400, c.error().texto);
    return;
  }
  Json lista = Json::array();
  for (const EfeitoCalibracao& e : c->passagens) {
    Json p;
    p["id"] = e.id;
    p["distancia_cm"] = umaCasa(e.distanciaCm);
    jsonMedida(e.atual, "velocidade_atual_kmh", "comprimento_atual_cm", p);
    jsonMedida(e.sugerida, "velocidade_sugerida_kmh", "comprimento_sugerido_cm", p);
    lista.push_back(std::move(p));
  }
  Json j;
  j["numero_faixa"] = faixa;
  j["distancia_atual_cm"] = *distancia;
  j["distancia_sugerida_cm"] = c->distanciaSugeridaCm;
  j["dispersao_pct"] = umaCasa(c->dispersaoPct);
  // Inclusive bounds check. The suggestion is sent even when it falls outside them, with plausivel
  // set to false.
  j["plausivel"] = c->distanciaSugeridaCm >= kDistanciaMinimaCm && c->distanciaSugeridaCm <= kDistanciaMaximaCm;
  j["passagens"] = std::move(lista);
  responderJSON(res, j);
}

}  // namespace estacao
