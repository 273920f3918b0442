#include <vector>

#include "common/log.h"
#include "uploader/cliente_api.h"
#include "uploader/contexto.h"
#include "uploader/equipamento.h"
#include "uploader/payloads.h"
#include "uploader/sincronizacao.h"

namespace {
// Events without a dictionary text are left out by the inner join: never
// sent, never marked, until retention removes them.
constexpr const char* kSelecionarEventos =
    "SELECT e.id, e.codigo_evento, e.data_hora_registro, d.descricao "
    "FROM eventos_sistema e INNER JOIN dicionario_eventos d ON e.codigo_evento = d.codigo "
    "WHERE e.enviado_servidor = 0 LIMIT 100";
}  // namespace

void enviarEventos() {
  // Without a settings row the events still go, with equipment number 0.
  int idEquipamento = lerIdEquipamento().value_or(0);

  struct Evento {
    int id;
    EventoPayload payload;
  };
  std::vector<Evento> eventos;
  Banco* banco = contexto().banco;
  auto r = banco ? banco->consultar(kSelecionarEventos, {},
                                    [&](const Linha& l) {
                                      auto id = l.inteiro(0);
                                      auto codigo = l.inteiro(1);
                                      auto data = l.dataHora(2);
                                      auto descricao = l.texto(3);
                                      if (!id || !codigo || !data || !descricao) return;  // unreadable row
                                      eventos.push_back({*id, EventoPayload{idEquipamento, *codigo, *data, *descricao}});
                                    })
                 : Resultado<>(falha("sql: database is closed"));
  if (!r) {
    logf("Erro ao buscar eventos: {}", r.error().texto);
    return;
  }

  // Each event is marked as soon as the server accepts it, so a process that
  // ends mid-run posts again at most the one in flight.
  size_t marcados = 0;
  for (const auto& e : eventos) {
    auto envio = postAPI("/api/eventos", paraJson(e.payload));
    if (!envio) {
      logf("Falha ao enviar evento {}: {}", e.id, envio.error().texto);
      continue;
    }
    if (auto m = marcarComoEnviados(kTabelaEventos, {e.id}); !m) {
      logf("[ERRO] Evento {} aceito pelo servidor central, mas não marcado como enviado: {}", e.id, m.error().texto);
      continue;
    }
    ++marcados;
  }
  if (marcados > 0) logf("{} eventos enviados e marcados no banco.", marcados);
}
