#include <vector>

#include "common/log.h"
#include "uploader/cliente_api.h"
#include "uploader/consultas.h"
#include "uploader/contexto.h"
#include "uploader/equipamento.h"
#include "uploader/corpos.h"
#include "uploader/saude_envio.h"
#include "uploader/sincronizacao.h"

namespace estacao {

void enviarEventos(const ContextoUploader& ctx) {
  if (auto d = acertarEntregasPendentes(ctx); !d) {
    logf("[ERRO] Entregas aceitas pelo servidor central ainda não marcadas no banco ({}); nenhum evento enviado.",
         d.error().texto);
    return;
  }
  // Without a settings row the events still go, with equipment number 0.
  int idEquipamento = lerIdEquipamento(ctx).value_or(0);

  struct Evento {
    int id;
    CorpoEvento corpo;
  };
  std::vector<Evento> eventos;
  auto r = ctx.banco.consultar(consultas::kEventosPendentes, {}, [&](const Linha& l) {
    auto id = l.inteiro(0);
    auto codigo = l.inteiro(1);
    auto data = l.dataHora(2);
    auto descricao = l.texto(3);
    if (!id || !codigo || !data || !descricao) return;  // unreadable row
    eventos.push_back({*id, CorpoEvento{idEquipamento, *codigo, *data, *descricao}});
  });
  if (!r) {
    logf("Erro ao buscar eventos: {}", r.error().texto);
    anotarSaudeEnvio(ctx, kSaudeEventos,
                     {.falhas = 1, .erro = "Erro ao buscar eventos: " + r.error().texto,
                      .pendentes = contarEventosPendentes(ctx).value_or(0)});
    return;
  }

  // Each event is marked as soon as the server accepts it, so a process that
  // ends mid-run posts again at most the one in flight.
  size_t marcados = 0;
  ExecucaoEnvio execucao;
  std::vector<EntradaDiario> entregues;
  for (const auto& e : eventos) {
    auto envio = postarAPI(ctx, "/api/eventos", paraJson(e.corpo));
    if (!envio) {
      logf("Falha ao enviar evento {}: {}", e.id, envio.error().texto);
      ++execucao.falhas;
      execucao.erro = envio.error().texto;
      continue;
    }
    EntradaDiario entrada{true, e.id, e.corpo.Codigo, textoDataHora(e.corpo.DataOcorrencia)};
    if (auto m = confirmarEntrega(ctx, entrada); !m) {
      logf("[ERRO] Evento {} aceito pelo servidor central, mas não marcado como enviado: {}", e.id, m.error().texto);
      // Posting on would deliver items the database cannot record either.
      escreverLog("[ERRO] Envio de eventos interrompido até o banco registrar as entregas.");
      ++execucao.falhas;
      execucao.erro = m.error().texto;
      break;
    }
    entregues.push_back(entrada);
    ++marcados;
  }
  esquecerEntregas(ctx, entregues);
  if (marcados > 0) logf("{} eventos enviados e marcados no banco.", marcados);
  execucao.entregues = static_cast<int>(marcados);
  execucao.pendentes = contarEventosPendentes(ctx).value_or(0);
  anotarSaudeEnvio(ctx, kSaudeEventos, execucao);
}

}  // namespace estacao
