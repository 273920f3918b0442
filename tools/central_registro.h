// What the local stand-in of the central server received: status reports,
// events and samples, kept in memory (and appended to a JSON-lines file when
// one is given), with the totals tests compare against.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/erro.h"
#include "common/json_texto.h"

namespace estacao {

enum class TipoRecebido { Status, Evento, Amostra };

// The endpoint of a path ending in /api/status, /api/eventos or /api/amostras
// (under any prefix); nullopt for any other path.
std::optional<TipoRecebido> tipoDoCaminho(const std::string& caminho);

// Vehicles per lane in one sample, either layout: "registros"[] with
// "id_faixa" and "categorias", or the classic "resumo_por_faixa" keyed by
// lane. Each vehicle sits in exactly one category cell, so the cells' sum is
// the lane's count.
std::map<int, long long> veiculosDaAmostra(const Json& amostra);

struct Recebido {
  TipoRecebido tipo;
  std::string caminho;
  std::string recebidoEm;  // RFC 3339, local time
  Json corpo;
};

// An RFC 3339 or "YYYY-MM-DD HH:MM:SS" date-time as people read it here,
// "DD/MM/YYYY HH:MM:SS" (the offset and any fraction left out); any other
// text unchanged.
std::string dataHoraLegivel(const std::string& texto);

class RegistroCentral {
 public:
  // `arquivoJsonl` empty: memory only.
  explicit RegistroCentral(std::string arquivoJsonl = {});

  // Keeps one post; fails (and keeps nothing) when the body is not JSON.
  Resultado<> registrar(TipoRecebido tipo, const std::string& caminho, const std::string& corpo);
  // Counts a post refused for its key.
  void registrarRecusa();

  // Totals: samples, repeated samples (same window twice), vehicles per lane
  // summed over the samples, events by code with their descriptions, status
  // reports and the latest one, refused posts.
  Json resumo() const;
  // A page for people, readable on a phone: counts, the latest status,
  // events and samples, with their times as dataHoraLegivel writes them.
  std::string paginaHTML() const;

 private:
  mutable std::mutex trava_;
  std::string arquivo_;
  std::vector<Recebido> recebidos_;
  long long recusados_ = 0;
};

}  // namespace estacao
