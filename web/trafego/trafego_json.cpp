/*
 * Turns computed day and week traffic into the dashboard's JSON. faixaHojeJson writes a lane's
 * basic counts, faixaJson adds the hourly detail and, for lanes only, the quality fields, and
 * trafegoDiaJson builds the day around them. The day also gets category labels read from the
 * database and a sentence on what the trustworthy total leaves out.
 */
#include "web/trafego/trafego_json.h"

#include <cstdio>
#include <map>

#include "common/log.h"
#include "web/site/consultas.h"

namespace estacao {

// nullopt becomes JSON null, as for a lane without vehicles.
Json opcional(const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); }

namespace {

Json percentisJson(const Percentis& p) {
  Json j = Json::object();
  // Keys follow kPercentis, so percentile 85 is written as "p85".
  for (size_t i = 0; i < kPercentis.size(); ++i) j["p" + std::to_string(kPercentis[i])] = opcional(p[i]);
  return j;
}

}  // namespace

Json faixaHojeJson(const TrafegoFaixa& f) {
  Json j;
  j["faixa"] = f.faixa;
  j["veiculos"] = f.veiculos;
  j["sem_velocidade"] = f.semVelocidade;
  j["velocidade_media"] = opcional(f.velocidadeMedia);
  j["velocidade_p85"] = opcional(f.velocidadeP85);
  j["comprimento_medio"] = opcional(f.comprimentoMedio);
  j["categorias"] = lista(f.categorias);
  j["velocidades"] = lista(f.velocidades);
  j["por_janela"] = lista(f.porJanela);
  return j;
}

namespace {

Json faixaJson(const TrafegoFaixa& f, bool comQualidade) {
  Json j = faixaHojeJson(f);
  j["velocidade_percentis"] = percentisJson(f.percentis);
  j["por_hora"] = lista(f.porHora);
  Json ph = Json::object();
  for (size_t i = 0; i < kPercentis.size(); ++i) {
    Json v = Json::array();
    // Transposed: one list per percentile, each holding its 24 hourly values, rather than 24
    // objects.
    for (const auto& p : f.percentisPorHora) v.push_back(opcional(p[i]));
    ph["p" + std::to_string(kPercentis[i])] = std::move(v);
  }
  j["velocidade_percentis_por_hora"] = std::move(ph);
  Json ch = Json::array();
  for (const auto& c : f.categoriasPorHora) ch.push_back(lista(c));
  j["categorias_por_hora"] = std::move(ch);
  // Only lanes are written with comQualidade; the totals' quality fields are never filled, so they
  // are left out.
  if (comQualidade) {
    j["falhas"] = listaFalhas(f.falhas);
    j["janelas_com_falha"] = f.janelasComFalha;
    j["veiculos_em_falha"] = f.veiculosEmFalha;
    Json pj = Json::array(), phr = Json::array();
    for (MascaraFalha m : f.falhaPorJanela) pj.push_back(textoFalhas(m));
    for (MascaraFalha m : f.falhaPorHora) phr.push_back(textoFalhas(m));
    j["falha_por_janela"] = std::move(pj);
    j["falha_por_hora"] = std::move(phr);
  }
  return j;
}

std::string plural(long long n, const char* um, const char* varios) {
  // plural(1, "janela", "janelas") gives "1 janela"; 0 and 2 take the plural form.
  return std::to_string(n) + " " + (n == 1 ? um : varios);
}

}  // namespace

Json trafegoDiaJson(Banco& banco, const TrafegoDia& dia) {
  // Category texts for the labels; a failing read leaves them out.
  std::map<int, std::string> descricoes;
  auto r = banco.consultar(consultas::kDescricoesCategorias, {}, [&](const Linha& l) {
    if (auto id = l.inteiro(0)) descricoes[*id] = l.texto(1).value_or("");
  });
  // A failed read is logged and the reply still goes out, with every description "".
  if (!r) logf("[ERRO] Falha ao ler as descrições das categorias: {}", r.error().texto);
  Json categorias = Json::array();
  // Only categories that own a cell are listed.
  for (size_t i = 0; i < dia.categorias.size() && i < kCelulas; ++i) {
    const Categoria& c = dia.categorias[i];
    Json j;
    j["celula"] = static_cast<int>(i);
    j["id"] = c.ID;
    // contains is checked first, so operator[] never inserts an empty entry.
    j["descricao"] = descricoes.contains(c.ID) ? descricoes[c.ID] : "";
    j["comprimento_min_cm"] = c.CompMinCm;
    j["comprimento_max_cm"] = c.CompMaxCm;
    categorias.push_back(std::move(j));
  }
  Json horas = Json::array();
  for (int h = 0; h < kHorasDia; ++h) {
    char t[8];
    std::snprintf(t, sizeof t, "%02d:00", h);
    horas.push_back(t);
  }
  Json faixas = Json::array(), fora = Json::array();
  std::string nota;
  for (const auto& f : dia.faixas) {
    faixas.push_back(faixaJson(f, true));
    // Lanes without flagged windows stay out of deixado_de_fora and the note.
    if (f.janelasComFalha == 0) continue;
    Json j;
    j["faixa"] = f.faixa;
    j["estados"] = listaFalhas(f.falhas);
    j["janelas"] = f.janelasComFalha;
    j["veiculos"] = f.veiculosEmFalha;
    fora.push_back(std::move(j));
    // Each lane adds a clause such as "faixa 2 em 3 janelas (tagarela), 1 veículo", and clauses
    // are joined by "; ".
    nota += (nota.empty() ? "" : "; ") + std::string("faixa ") + std::to_string(f.faixa) + " em " +
            plural(f.janelasComFalha, "janela", "janelas") + " (" + textoFalhas(f.falhas) + "), " +
            plural(f.veiculosEmFalha, "veículo", "veículos");
  }
  // An empty note stays "", so a day with nothing left out gives no sentence.
  if (!nota.empty()) nota = "“Todas” deixa de fora as janelas em que o laço da faixa falhava: " + nota + ".";
  Json j;
  j["data"] = dia.data;
  j["tempo_amostra"] = dia.minutosJanela;
  j["janelas"] = lista(dia.janelas);
  j["horas"] = std::move(horas);
  j["percentis"] = lista(kPercentis);
  j["categorias"] = std::move(categorias);
  j["bandas_velocidade"] =
      Json::array({"abaixo de 40", "40 a 60", "60 a 80", "80 a 100", "100 a 120", "120 a 140", "140 ou mais"});
  j["faixas"] = std::move(faixas);
  // The totals are written without quality fields.
  j["todas"] = faixaJson(dia.todas, false);
  j["total"] = faixaJson(dia.total, false);
  j["deixado_de_fora"] = std::move(fora);
  j["nota_qualidade"] = nota;
  return j;
}

// The week's lists are copied as they are; nothing is derived here.
Json trafegoSemanaJson(const TrafegoSemana& s) {
  Json faixas = Json::array();
  for (const auto& f : s.faixas) {
    Json j;
    j["faixa"] = f.faixa;
    j["por_dia"] = lista(f.porDia);
    Json falhas = Json::array();
    // Each day's mask as text: "" or the state names, as in the day's reply.
    for (MascaraFalha m : f.falhaPorDia) falhas.push_back(textoFalhas(m));
    j["falha_por_dia"] = std::move(falhas);
    j["em_falha_por_dia"] = lista(f.emFalhaPorDia);
    faixas.push_back(std::move(j));
  }
  Json j;
  j["dias"] = lista(s.dias);
  j["faixas"] = std::move(faixas);
  j["todas"] = lista(s.todas);
  j["total"] = lista(s.total);
  return j;
}

}  // namespace estacao
