#include "tools/central_registro.h"

#include "common/texto_html.h"

#include <chrono>
#include <fstream>
#include <set>

#include "common/tempo.h"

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
  return "";
}

// The window a sample covers, whichever layout it has.
std::string janelaDaAmostra(const Json& a) {
  for (const char* chave : {"data_amostra", "data_hora_amostra"}) {
    auto it = a.find(chave);
    if (it != a.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}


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
      porFaixa[id->get<int>()] += somarCategorias(r);
    }
  }
  auto resumo = amostra.find("resumo_por_faixa");
  if (resumo != amostra.end() && resumo->is_object()) {
    for (const auto& [chave, r] : resumo->items()) {
      try {
        size_t fim = 0;
        int faixa = std::stoi(chave, &fim);
        if (fim != chave.size()) continue;
        porFaixa[faixa] += somarCategorias(r);
      } catch (const std::exception&) {
      }
    }
  }
  return porFaixa;
}

RegistroCentral::RegistroCentral(std::string arquivoJsonl) : arquivo_(std::move(arquivoJsonl)) {}

Resultado<> RegistroCentral::registrar(TipoRecebido tipo, const std::string& caminho, const std::string& corpo) {
  Json j = Json::parse(corpo, nullptr, false);
  if (j.is_discarded()) return falha("JSON inválido");
  Recebido r{tipo, caminho, textoRFC3339(std::chrono::system_clock::now()), std::move(j)};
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
        int codigo = r.corpo.value("codigo", -1);
        ++eventos[codigo];
        descricoes[codigo] = textoCampo(r.corpo, "descricao");
        break;
      }
      case TipoRecebido::Amostra: {
        ++amostras;
        std::string janela = janelaDaAmostra(r.corpo);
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
  std::vector<Recebido> eventos, amostras;
  {
    std::lock_guard trava(trava_);
    for (auto it = recebidos_.rbegin(); it != recebidos_.rend(); ++it) {
      if (it->tipo == TipoRecebido::Evento && eventos.size() < 20) eventos.push_back(*it);
      if (it->tipo == TipoRecebido::Amostra && amostras.size() < 10) amostras.push_back(*it);
    }
  }
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"refresh\" content=\"5\"><title>Central local</title>"
      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
      "td,th{border:1px solid #ccc;padding:4px 8px;text-align:left}</style></head><body>\n"
      "<h1>Central local</h1>\n<p>Status recebidos: " + std::to_string(r["status"].get<long long>()) +
      " · Eventos: " + std::to_string(r["eventos"].get<long long>()) +
      " · Amostras: " + std::to_string(r["amostras"].get<long long>()) +
      " · Veículos: " + std::to_string(r["veiculos"].get<long long>()) +
      " · Recusados (chave): " + std::to_string(r["recusados"].get<long long>()) + "</p>\n";
  h += "<h2>Último status</h2>\n<pre>" +
       escaparHTML(r["ultimo_status"].is_null() ? "nenhum" : textoJSON(r["ultimo_status"])) + "</pre>\n";
  h += "<h2>Veículos por faixa</h2>\n<table><tr><th>Faixa</th><th>Veículos</th></tr>\n";
  for (const auto& [faixa, n] : r["veiculos_por_faixa"].items())
    h += "<tr><td>" + escaparHTML(faixa) + "</td><td>" + std::to_string(n.get<long long>()) + "</td></tr>\n";
  h += "</table>\n<h2>Últimos eventos</h2>\n<table><tr><th>Recebido</th><th>Código</th><th>Ocorrência</th><th>Descrição</th></tr>\n";
  for (const Recebido& e : eventos)
    h += "<tr><td>" + escaparHTML(e.recebidoEm) + "</td><td>" + escaparHTML(textoCampo(e.corpo, "codigo")) +
         "</td><td>" + escaparHTML(textoCampo(e.corpo, "data_ocorrencia")) + "</td><td>" +
         escaparHTML(textoCampo(e.corpo, "descricao")) + "</td></tr>\n";
  h += "</table>\n<h2>Últimas amostras</h2>\n<table><tr><th>Recebida</th><th>Janela</th><th>Veículos por faixa</th></tr>\n";
  for (const Recebido& a : amostras) {
    std::string faixas;
    for (auto& [f, n] : veiculosDaAmostra(a.corpo))
      faixas += (faixas.empty() ? "" : ", ") + std::to_string(f) + ": " + std::to_string(n);
    h += "<tr><td>" + escaparHTML(a.recebidoEm) + "</td><td>" + escaparHTML(janelaDaAmostra(a.corpo)) + "</td><td>" +
         escaparHTML(faixas) + "</td></tr>\n";
  }
  h += "</table>\n</body></html>\n";
  return h;
}
