// The site's requests to act now (table `pedidos_central`): "testar" posts a
// status to the central server and records its answer (HTTP status, time
// taken, error text); "enviar" runs the events and samples jobs and records
// how many items were pending before and after. The schedule goes on as
// before; these runs share its one-run-per-job rule (ContextoUploader::vez).
//
// The site inserts a row; a watch of this process looks for rows not yet
// taken every 2 s, takes each (atendido_em) and writes its outcome into
// `resultado` as a JSON object (concluido_em). One request of each kind runs
// at a time, each on its own thread, so a test of the link is answered while
// a long delivery goes on; a row older than 60 s that nobody took (the
// uploader was down) is closed as {"expirado":true} instead of acting late.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/json_texto.h"
#include "uploader/contexto.h"

namespace estacao {

inline constexpr const char* kPedidoTestar = "testar";
inline constexpr const char* kPedidoEnviar = "enviar";

// Carries out one request of kind `acao` and returns its outcome:
//   testar: {"acao","sucesso","status_http" (null when no reply came),
//            "duracao_ms","erro" (null on success),"url"}
//   enviar: {"acao","sucesso","duracao_ms","eventos":{...},"amostras":{...}},
//           each part {"pendentes_antes","pendentes_depois","erro"}
//   other:  {"acao","sucesso":false,"erro":"ação desconhecida"}
Json executarPedidoCentral(const ContextoUploader& ctx, std::string_view acao);

class VigiaPedidos {
 public:
  explicit VigiaPedidos(const ContextoUploader& ctx, std::chrono::milliseconds intervalo = std::chrono::seconds(2));
  // Stops looking and waits for the requests under way.
  ~VigiaPedidos();
  VigiaPedidos(const VigiaPedidos&) = delete;
  VigiaPedidos& operator=(const VigiaPedidos&) = delete;

  // Starts the watch on a thread of its own.
  void iniciar();

  // One look: expires stale rows and takes and starts every row whose kind
  // is free. Returns how many were started.
  int examinar();

 private:
  void atender(int id, std::string acao, std::atomic<bool>& ocupado);

  const ContextoUploader& ctx_;
  std::chrono::milliseconds intervalo_;
  std::atomic<bool> testando_{false}, enviando_{false};
  std::mutex trava_;
  std::condition_variable parar_;
  bool parado_ = false;
  std::thread vigia_;
  std::thread trabalhoTeste_, trabalhoEnvio_;  // the run under way of each kind, or the last one
};

}  // namespace estacao
