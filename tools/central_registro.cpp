#include "tools/central_registro.h"

#include "common/texto_html.h"

#include <chrono>
#include <fstream>
#include <set>

#include "common/tempo.h"

namespace estacao {

// Matches by suffix only: "/x/api/status" is a status post, but "/api/status/" or a path with a
// trailing query matches nothing.
std::optional<TipoRecebido> tipoDoCaminho(const std::string& caminho) {
  auto termina = [&](const std::string& fim) {
    return caminho.size() >= fim.size() && caminho.compare(caminho.size() - fim.size(), fim.size(), fim) == 0;
  };
  if (termina("/api/status")) return TipoRecebido::Status;
  if (termina("/api/eventos")) return TipoRecebido::Evento;
  if (termina("/api/amostras")) return TipoRecebido::Amostra;
  return std::nullopt;
}

namespace {
// Only integer cells count: a cell such as 1.5 or "2" is skipped, and a missing or non-array
// "categorias" gives 0.
long long somarCategorias(const Json& registro) {
  long long n = 0;
  auto it = registro.find("categorias");
  if (it == registro.end() || !it->is_array()) return 0;
  for (const auto& c : *it)
    if (c.is_number_integer()) n += c.get<long long>();
  return n;
}

std::string nomeTipo(TipoRecebido t) {
  switch (t) {
    case TipoRecebido::Status: return "status";
    case TipoRecebido::Evento: return "evento";
    case TipoRecebido::Amostra: return "amostra";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

// The window a sample covers, whichever layout it has.
std::string janelaDaAmostra(const Json& a) {
  // "data_amostra" is tried first, so a sample carrying both keys uses it; a non-string value is
  // ignored, and with neither the result is empty.
  for (const char* chave : {"data_amostra", "data_hora_amostra"}) {
    auto it = a.find(chave);
    if (it != a.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}


// Non-string values come back as JSON text, so a numeric codigo 7 becomes "7"; a missing key gives
// "".
std::string textoCampo(const Json& j, const char* chave) {
  auto it = j.find(chave);
  if (it == j.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}
}  // namespace

std::map<int, long long> veiculosDaAmostra(const Json& amostra) {
  std::map<int, long long> porFaixa;
  if (!amostra.is_object()) return porFaixa;
  auto registros = amostra.find("registros");
  if (registros != amostra.end() && registros->is_array()) {
    for (const auto& r : *registros) {
      if (!r.is_object()) continue;
      auto id = r.find("id_faixa");
      if (id == r.end() || !id->is_number_integer()) continue;
      // Both layouts add into the same map, so a sample carrying lane 1 in "registros" and in
      // "resumo_por_faixa" counts it twice.
      porFaixa[id->get<int>()] += somarCategorias(r);
    }
  }
  auto resumo = amostra.find("resumo_por_faixa");
  if (resumo != amostra.end() && resumo->is_object()) {
    for (const auto& [chave, r] : resumo->items()) {
      try {
        size_t fim = 0;
        // The whole key must parse: "3" is lane 3, "3a" stops early and is skipped by the length
        // check, and "a" throws and is skipped.
        int faixa = std::stoi(chave, &fim);
        if (fim != chave.size()) continue;
        porFaixa[faixa] += somarCategorias(r);
      } catch (const std::exception&) {
      }
    }
  }
  return porFaixa;
}

std::string dataHoraLegivel(const std::string& t) {
  auto digitos = [&](size_t de, size_t n) {
    for (size_t i = de; i < de + n; ++i)
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  // Only positions are checked, so "2024-05-17T08:05:00-03:00" becomes "17/05/2024 08:05:00" and
  // an impossible month is still rearranged; the size test comes first, before any fixed index is
  // read.
  bool forma = t.size() >= 19 && digitos(0, 4) && t[4] == '-' && digitos(5, 2) && t[7] == '-' && digitos(8, 2) &&
               (t[10] == 'T' || t[10] == ' ') && digitos(11, 2) && t[13] == ':' && digitos(14, 2) && t[16] == ':' &&
               digitos(17, 2);
  if (!forma) return t;
  return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4) + " " + t.substr(11, 8);
}

RegistroCentral::RegistroCentral(std::string arquivoJsonl) : arquivo_(std::move(arquivoJsonl)) {}

Resultado<> RegistroCentral::registrar(TipoRecebido tipo, const std::string& caminho, const std::string& corpo) {
  Json j = Json::parse(corpo, nullptr, false);
  if (j.is_discarded()) return falha("JSON inválido");
  Recebido r{tipo, caminho, textoRFC3339(std::chrono::system_clock::now()), std::move(j)};
  // Holding the lock while writing keeps the JSON lines of concurrent posts from interleaving in
  // the file.
  std::lock_guard trava(trava_);
  if (!arquivo_.empty()) {
    Json linha;
    linha["recebido_em"] = r.recebidoEm;
    linha["tipo"] = nomeTipo(tipo);
    linha["caminho"] = caminho;
    linha["corpo"] = r.corpo;
    std::ofstream f(arquivo_, std::ios::app);
    f << textoJSON(linha) << '\n';
  }
  // Moved only after the line is built, because the line copies r.corpo first.
  recebidos_.push_back(std::move(r));
  return {};
}

void RegistroCentral::registrarRecusa() {
  std::lock_guard trava(trava_);
  ++recusados_;
}

Json RegistroCentral::resumo() const {
  std::lock_guard trava(trava_);
  std::map<int, long long> veiculos;
  std::map<int, long long> eventos;
  std::map<int, std::string> descricoes;
  std::set<std::string> janelas;
  long long amostras = 0, repetidas = 0, status = 0, totalVeiculos = 0, totalEventos = 0;
  Json ultimoStatus = nullptr;
  for (const auto& r : recebidos_) {
    switch (r.tipo) {
      case TipoRecebido::Status:
        ++status;
        ultimoStatus = r.corpo;
        break;
      case TipoRecebido::Evento: {
        ++totalEventos;
        // Events without "codigo" are grouped under -1, and a later event with the same code
        // replaces the stored description.
        int codigo = r.corpo.value("codigo", -1);
        ++eventos[codigo];
        descricoes[codigo] = textoCampo(r.corpo, "descricao");
        break;
      }
      case TipoRecebido::Amostra: {
        ++amostras;
        std::string janela = janelaDaAmostra(r.corpo);
        // The first copy of a window is not a repeat: the same window received three times gives
        // amostras 3 and amostras_repetidas 2; samples without a window are never counted as
        // repeats.
        if (!janela.empty() && !janelas.insert(janela).second) ++repetidas;
        for (auto& [faixa, n] : veiculosDaAmostra(r.corpo)) {
          veiculos[faixa] += n;
          totalVeiculos += n;
        }
        break;
      }
    }
  }
  Json porFaixa = Json::object();
  // Codes and lanes become string keys, and the object orders them as text, so lane "10" is listed
  // before lane "2" on the page.
  for (auto& [f, n] : veiculos) porFaixa[std::to_string(f)] = n;
  Json porCodigo = Json::object();
  for (auto& [c, n] : eventos) porCodigo[std::to_string(c)] = n;
  Json textos = Json::object();
  for (auto& [c, d] : descricoes) textos[std::to_string(c)] = d;
  Json j;
  j["amostras"] = amostras;
  j["amostras_repetidas"] = repetidas;
  j["veiculos"] = totalVeiculos;
  j["veiculos_por_faixa"] = porFaixa;
  j["eventos"] = totalEventos;
  j["eventos_por_codigo"] = porCodigo;
  j["descricoes"] = textos;
  j["status"] = status;
  j["ultimo_status"] = ultimoStatus;
  j["recusados"] = recusados_;
  return j;
}

std::string RegistroCentral::paginaHTML() const {
  Json r = resumo();
  // resumo takes the lock itself and the mutex is not recursive, so it must run before this block
  // locks.
  std::vector<Recebido> eventos, amostras;
  {
    std::lock_guard trava(trava_);
    // Walking backwards gives newest first, capped at 20 events and 10 samples.
    for (auto it = recebidos_.rbegin(); it != recebidos_.rend(); ++it) {
      if (it->tipo == TipoRecebido::Evento && eventos.size() < 20) eventos.push_back(*it);
      if (it->tipo == TipoRecebido::Amostra && amostras.size() < 10) amostras.push_back(*it);
    }
  }
  // Every total in resumo is set from an integer, so get<long long> holds for each key named here.
  auto numero = [&](const char* chave) { return std::to_string(r[chave].get<long long>()); };
  // Narrow screens: the tables keep their width and wrap long cells, the
  // page never scrolls sideways.
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta http-equiv=\"refresh\" content=\"5\"><title>Central local</title>"
      "<style>body{font-family:sans-serif;margin:1rem;max-width:60rem;line-height:1.4}"
      "h1{font-size:1.4rem}h2{font-size:1.1rem;margin-top:1.5rem}"
      ".totais{display:flex;flex-wrap:wrap;gap:.4rem;padding:0;list-style:none}"
      ".totais li{border:1px solid #ccc;border-radius:4px;padding:.2rem .5rem}"
      "table{border-collapse:collapse;width:100%;table-layout:fixed}"
      "td,th{border:1px solid #ccc;padding:4px 6px;text-align:left;vertical-align:top;overflow-wrap:anywhere}"
      "pre{white-space:pre-wrap;overflow-wrap:anywhere}.hora{white-space:nowrap}"
      "@media (max-width:30rem){.hora{white-space:normal}td,th{font-size:.85rem}}</style></head><body>\n"
      "<h1>Central local</h1>\n<ul class=\"totais\"><li>Status: " + numero("status") + "</li><li>Eventos: " +
      numero("eventos") + "</li><li>Amostras: " + numero("amostras") + "</li><li>Veículos: " + numero("veiculos") +
      "</li><li>Recusados (chave): " + numero("recusados") + "</li></ul>\n";
  // Bodies come straight from posts, so every value shown is HTML-escaped.
  h += "<h2>Último status</h2>\n<pre>" +
       escaparHTML(r["ultimo_status"].is_null() ? "nenhum" : textoJSON(r["ultimo_status"])) + "</pre>\n";
  h += "<h2>Veículos por faixa</h2>\n<table><tr><th>Faixa</th><th>Veículos</th></tr>\n";
  for (const auto& [faixa, n] : r["veiculos_por_faixa"].items())
    h += "<tr><td>" + escaparHTML(faixa) + "</td><td>" + std::to_string(n.get<long long>()) + "</td></tr>\n";
  h += "</table>\n<h2>Últimos eventos</h2>\n<table><tr><th>Ocorrência</th><th>Código</th><th>Descrição</th>"
       "<th>Recebido</th></tr>\n";
  for (const Recebido& e : eventos)
    h += "<tr><td class=\"hora\">" + escaparHTML(dataHoraLegivel(textoCampo(e.corpo, "data_ocorrencia"))) + "</td><td>" +
         escaparHTML(textoCampo(e.corpo, "codigo")) + "</td><td>" + escaparHTML(textoCampo(e.corpo, "descricao")) +
         "</td><td class=\"hora\">" + escaparHTML(dataHoraLegivel(e.recebidoEm)) + "</td></tr>\n";
  h += "</table>\n<h2>Últimas amostras</h2>\n<table><tr><th>Janela</th><th>Veículos por faixa</th><th>Recebida</th></tr>\n";
  for (const Recebido& a : amostras) {
    std::string faixas;
    for (auto& [f, n] : veiculosDaAmostra(a.corpo))
      faixas += (faixas.empty() ? "" : ", ") + std::to_string(f) + ": " + std::to_string(n);
    h += "<tr><td class=\"hora\">" + escaparHTML(dataHoraLegivel(janelaDaAmostra(a.corpo))) + "</td><td>" +
         escaparHTML(faixas) + "</td><td class=\"hora\">" + escaparHTML(dataHoraLegivel(a.recebidoEm)) + "</td></tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return h;
}

}  // namespace estacao
