#include "common/log.h"
#include "uploader/cliente_api.h"
#include "uploader/equipamento.h"
#include "uploader/corpos.h"
#include "uploader/saude_envio.h"
#include "uploader/sincronizacao.h"

namespace estacao {

void enviarStatus(const ContextoUploader& ctx) {
  auto id = lerIdEquipamento(ctx);
  if (!id) {
    logf("Erro ao buscar status do equipamento: {}", id.error().texto);
    anotarSaudeEnvio(ctx, kSaudeStatus, {.falhas = 1, .erro = "Erro ao buscar status do equipamento: " + id.error().texto});
    return;
  }
  auto r = postarAPI(ctx, "/api/status", paraJson(CorpoStatus{*id, 0, 0}));
  if (!r) {
    logf("Falha ao enviar status: {}", r.error().texto);
    anotarSaudeEnvio(ctx, kSaudeStatus, {.falhas = 1, .erro = r.error().texto});
    return;
  }
  escreverLog("Status enviado com sucesso.");
  anotarSaudeEnvio(ctx, kSaudeStatus, {.entregues = 1});
}

}  // namespace estacao
