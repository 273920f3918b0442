/*
 * Posts the equipment status to the central server and reports the outcome twice: to the caller as
 * a ResultadoStatus and to `saude_envio` under kSaudeStatus. Each of the three exits records
 * health once: an unreadable equipment id (nothing posted, url left empty), a failed post, or
 * success.
 */
#include <chrono>

#include "common/log.h"
#include "uploader/cliente_api.h"
#include "uploader/equipamento.h"
#include "uploader/corpos.h"
#include "uploader/saude_envio.h"
#include "uploader/sincronizacao.h"

namespace estacao {

ResultadoStatus postarStatus(const ContextoUploader& ctx) {
  ResultadoStatus r;
  auto id = lerIdEquipamento(ctx);
  if (!id) {
    r.erro = "Erro ao buscar status do equipamento: " + id.error().texto;
    logf("Erro ao buscar status do equipamento: {}", id.error().texto);
    anotarSaudeEnvio(ctx, kSaudeStatus, {.falhas = 1, .erro = r.erro});
    return r;
  }
  r.url = obterAPIURL(ctx) + "/api/status";
  // Measured on the monotonic clock: the wall clock may step meanwhile.
  auto inicio = std::chrono::steady_clock::now();
  // The body carries only the equipment id, with its two other fields sent as zero. postarAPI
  // fills statusHTTP through the pointer.
  auto post = postarAPI(ctx, "/api/status", paraJson(CorpoStatus{*id, 0, 0}), &r.statusHTTP);
  r.duracao = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio);
  if (!post) {
    r.erro = post.error().texto;
    logf("Falha ao enviar status: {}", post.error().texto);
    anotarSaudeEnvio(ctx, kSaudeStatus, {.falhas = 1, .erro = post.error().texto});
    return r;
  }
  r.sucesso = true;
  escreverLog("Status enviado com sucesso.");
  anotarSaudeEnvio(ctx, kSaudeStatus, {.entregues = 1});
  return r;
}

// The schedule's entry point: the same work, with the outcome dropped.
void enviarStatus(const ContextoUploader& ctx) { (void)postarStatus(ctx); }

}  // namespace estacao
