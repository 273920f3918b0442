// The uploader's scheduled jobs. They take their pool, API key, samples
// directory and clock from the context they are given, report only through the process log and
// keep nothing between runs: delivery progress lives in `enviado_servidor`.
// Runs of different jobs may go on at the same time; the schedule runs one job
// at a time (see registrarTarefas).
//
// Every item is marked as delivered right after the central server accepts
// it, and first written to the delivery journal (uploader/diario.h) when the
// context has one. A marking that fails is logged as "[ERRO] ..." with the
// row's id and ends the run's posting; the journal keeps the item, and the
// next run marks it before it posts anything, so no accepted item is posted
// again.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/erro.h"
#include "common/tempo.h"
#include "uploader/contexto.h"

namespace estacao {

// The only tables whose rows are marked as delivered.
inline constexpr const char* kTabelaEventos = "eventos_sistema";
inline constexpr const char* kTabelaAmostras = "amostras_geradas";

// Posts the equipment status to "/api/status".
void enviarStatus(const ContextoUploader& ctx);

// What one status post did: whether the central server accepted it, the
// reply's status (0 when none came), how long the post took and the error's
// text. `url` is where it went ("" when the equipment number could not be read
// and nothing was posted).
struct ResultadoStatus {
  bool sucesso = false;
  long statusHTTP = 0;
  std::chrono::milliseconds duracao{0};
  std::string erro;
  std::string url;
};

// enviarStatus's work (log lines and delivery health included), with its outcome.
ResultadoStatus postarStatus(const ContextoUploader& ctx);

// Posts up to 100 undelivered events that have a dictionary text, one request
// each, to "/api/eventos", marking each accepted one at once; logs how many
// were sent and marked.
void enviarEventos(const ContextoUploader& ctx);

// Posts up to 8 undelivered sample files to "/api/amostras" byte for byte,
// marking each accepted one at once, as well as the "vazio" rows and the rows
// whose file cannot be read (given up).
void enviarAmostras(const ContextoUploader& ctx);

// Deletes sample files, sample rows, passages and events older than one
// calendar year, whether delivered or not.
void limpezaRetencao(const ContextoUploader& ctx);

// Sets `enviado_servidor` = 1 on the rows `ids` of `tabela`, which must be
// kTabelaEventos or kTabelaAmostras; any other name, or no id, is refused
// without touching the database.
Resultado<> marcarComoEnviados(const ContextoUploader& ctx, std::string_view tabela, const std::vector<int>& ids);

// Before a delivery run posts: marks the items the journal holds (none
// without a journal). On failure the run must post nothing.
Resultado<> acertarEntregasPendentes(const ContextoUploader& ctx);

// After the central server accepted an item: writes it to the journal (a
// failure there is logged; the marking still goes on), then marks its row.
// The result is the marking's.
Resultado<> confirmarEntrega(const ContextoUploader& ctx, const EntradaDiario& entrada);

// At the end of a run: the journal forgets the items the run marked.
void esquecerEntregas(const ContextoUploader& ctx, const std::vector<EntradaDiario>& marcadas);

// The retention cut-off for `agora`: the same local date and time one
// calendar year earlier (29 February becomes 1 March), "YYYY-MM-DD HH:MM:SS".
std::string corteRetencao(Instante agora);

// Joins the samples directory and a stored file name into a clean path:
// duplicate separators and "." elements removed, ".." resolved lexically, no
// trailing separator. A name beginning with "/" still lands under the directory.
std::string juntarCaminho(std::string_view diretorio, std::string_view nome);

}  // namespace estacao
