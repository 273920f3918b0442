// The live page's one reader: while anyone watches, a thread of its own reads
// the passages stored since its last read (by id, a few times a second) and
// the lanes' health, and writes the same server-sent events to every viewer.
// A few viewers cost the database no more than one; with none, nothing is
// read.
//
// Events (each "event: <name>\ndata: <JSON>\n\n"):
//   "passagens": an array of the passages stored since the last read, in id
//     order, each {"id", "mensagem", "data_hora", "faixa", "velocidade_kmh",
//     "comprimento_m", "eixos", "classe", "intervalo_s",
//     "tempo_velocidade_ms", "tempo_ocupacao_ms"}: speed, length and class
//     as the samples classify them (the lane's loop distance and the
//     categories as configured now), "intervalo_s" the whole seconds since
//     the lane's previous passage (null when unknown), "classe" null when no
//     category takes the length or the travel time is 0.
//     A read that finds more than kPassagensPorEvento (a backlog: the
//     database was slow, then a queue landed at once) sends only the newest
//     of them, after
//   "omitidas": {"quantidade"}: how many older passages of that read were
//     left out (the diagnostics count them all).
//   "faixas": once a second, the lanes' loop diagnostics (web/aovivo/
//     diagnostico_faixas.h) with each lane's "esta_ativa" (as the dashboard
//     decides: the row's flag, or 1 without a row) and "saude": the
//     collector's state from `saude_faixas` ({"estado", "desde",
//     "atualizado_em", "atual"}, "atual" true when written within 180 s) or
//     null; and "banco": false while the database does not answer.
//
// A viewer whose client stops reading is dropped once kLimiteCanalPadrao bytes
// wait for it; one whose session ends is closed within a few seconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/banco.h"
#include "common/tempo.h"
#include "estacao/classificacao.h"
#include "web/aovivo/diagnostico_faixas.h"
#include "web/http/canal_eventos.h"

namespace estacao {

// Passages sent per read at most: the line's full rate (384 a second) gives
// about 80 per read.
inline constexpr int kPassagensPorEvento = 400;

struct OpcoesAoVivo {
  unsigned maximoEspectadores = 10;                  // WEB_AO_VIVO_ESPECTADORES
  std::chrono::milliseconds intervalo{200};          // between reads of new passages
  std::chrono::milliseconds intervaloFaixas{1000};   // between "faixas" events
  std::chrono::milliseconds intervaloSaude{5000};    // between reads of the lanes' health
  std::chrono::milliseconds intervaloCadastro{30000};  // between reads of distances and categories
  int lote = 5000;                                   // passages per read at most
  size_t limiteCanal = kLimiteCanalPadrao;           // bytes that may wait for one viewer
};

class TransmissaoAoVivo {
 public:
  TransmissaoAoVivo(Banco& banco, const Relogio& relogio, OpcoesAoVivo opcoes);
  ~TransmissaoAoVivo();  // stops the reader (after its current read)
  TransmissaoAoVivo(const TransmissaoAoVivo&) = delete;
  TransmissaoAoVivo& operator=(const TransmissaoAoVivo&) = delete;

  // A new viewer's stream, or nullptr when maximoEspectadores watch already.
  // `valido` is asked every few seconds; false closes the stream (a session
  // that ended).
  std::shared_ptr<CanalEventos> entrar(std::function<bool()> valido);

  // The lanes' distances or the vehicle classes changed (the site saved
  // them): the reader reads them again before its next passages, so no line
  // is measured with the old ones. A new viewer has the same effect.
  void cadastroMudou() { recarregarCadastro_ = true; }

  unsigned espectadores() const;
  // Database statements the reader has run so far.
  unsigned long long consultas() const { return consultas_.load(); }
  // Whether the reader's thread runs (only while someone watches).
  bool lendo() const;
  const OpcoesAoVivo& opcoes() const { return opcoes_; }

 private:
  struct Espectador {
    std::shared_ptr<CanalEventos> canal;
    std::function<bool()> valido;
  };
  struct SaudeFaixa {
    std::string estado;
    Instante desde, atualizadoEm;
  };

  void ler();
  bool iniciarLeitura();
  bool lerPassagens(bool& cheio);
  void lerSaude();
  void lerCadastro();
  std::string eventoFaixas(Instante agora) const;
  // Writes to every viewer; those that went (or fell behind) leave the list.
  void difundir(const std::string& texto, bool verificarSessoes = false);
  void registrarFalha(const char* oque, const Erro& erro);

  Banco& banco_;
  const Relogio& relogio_;
  const OpcoesAoVivo opcoes_;

  mutable std::mutex trava_;  // guards what follows
  std::condition_variable sinal_;
  std::vector<Espectador> espectadores_;
  std::string ultimoFaixas_;  // the newest "faixas" event, for a viewer who arrives
  bool rodando_ = false;
  bool parar_ = false;
  std::thread leitor_;

  std::atomic<unsigned long long> consultas_{0};
  std::atomic<bool> recarregarCadastro_{false};

  // The reader's own state (its thread only).
  long long ultimoId_ = 0;
  bool bancoOk_ = true;
  DiagnosticoFaixas diagnostico_;
  std::map<int, Instante> ultimaPorFaixa_;
  std::map<int, int> ativas_;
  std::map<int, SaudeFaixa> saude_;
  Distancias distancias_;
  std::vector<Categoria> categorias_;
  std::map<int, std::string> descricoes_;
};

}  // namespace estacao
