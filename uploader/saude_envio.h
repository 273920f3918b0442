// Delivery health: after every run, each delivery job records in `saude_envio`
// (one row per job) when it last delivered, when it last failed and why, and
// how many items still wait, so the site can show a failing central server
// instead of a quiet "pending". Times are the database's NOW(), the same
// clock the site compares them with.
#pragma once

#include <string>
#include <string_view>

#include "common/erro.h"
#include "uploader/contexto.h"

namespace estacao {

// The delivery jobs' names in `saude_envio.tarefa`, and how often each fires
// (its cron expression in agendaUploader()).
inline constexpr const char* kSaudeStatus = "status";
inline constexpr const char* kSaudeEventos = "eventos";
inline constexpr const char* kSaudeAmostras = "amostras";

// What one run of a delivery job did.
struct ExecucaoEnvio {
  int entregues = 0;   // items the central server accepted (or that needed no post)
  int falhas = 0;      // items, or the whole run, that failed
  std::string erro{};  // the last failure's text
  long long pendentes = 0;
};

// The seconds between the next two firings of the delivery job `tarefa` on
// the schedule it runs on with `ctx` (see expressaoTarefa); 0 for a name that
// is not one of the three.
int intervaloTarefaEnvio(const ContextoUploader& ctx, std::string_view tarefa);

// Upserts the row of `tarefa`: a run without failures, or with at least one
// item delivered, sets `ultimo_sucesso`; a run with a failure sets
// `ultima_falha` and `erro` (cut to 1000 bytes, invalid UTF-8 replaced by
// '?'); `falhou` says whether this run failed; `pendentes` and
// `atualizado_em` are always rewritten. The last error text stays after a
// later success.
Resultado<> registrarSaudeEnvio(const ContextoUploader& ctx, std::string_view tarefa, const ExecucaoEnvio& execucao);

// The same, logging "[ERRO] Falha ao registrar a saúde do envio (%s): %v"
// when it fails: the job's own work is done either way.
void anotarSaudeEnvio(const ContextoUploader& ctx, std::string_view tarefa, const ExecucaoEnvio& execucao);

// Undelivered items, counted as the jobs select them (events with a
// dictionary text; every unmarked sample row); nullopt when the count fails.
std::optional<long long> contarEventosPendentes(const ContextoUploader& ctx);
std::optional<long long> contarAmostrasPendentes(const ContextoUploader& ctx);

// `texto` as valid UTF-8 of at most `maximo` bytes: invalid bytes become '?',
// and a character that would cross the limit is left out.
std::string textoErroGravavel(std::string_view texto, size_t maximo = 1000);

}  // namespace estacao
