// uploader: delivers status, events and sample files to the central server on
// cron schedules and deletes data older than one year.
//
//   uploader                          runs the schedule, forever
//   uploader --ajuda                  prints the settings it reads and exits
//   uploader --config-banco [ARQUIVO] prints the database settings the
//                                     programs resolve (see configuracao_banco.h)
#include <sys/prctl.h>
#include <unistd.h>

#include <string_view>

#include "common/log.h"
#include "uploader/agenda.h"
#include "uploader/configuracao_banco.h"
#include "uploader/inicializacao.h"
#include "uploader/opcoes_uploader.h"
#include "uploader/pedidos_central.h"

using namespace estacao;

int main(int argc, char** argv) {
  if (pedeAjuda(argc, argv)) return imprimirAjuda("uploader", opcoesUploader());
  if (argc >= 2 && std::string_view(argv[1]) == "--config-banco") {
    return mostrarConfiguracaoBanco(argc >= 3 ? argv[2] : ".env");
  }
  // The central server's key lives in this process only (its unit hands it
  // over): not dumpable, its memory, environment and file-system view under
  // /proc are closed to the other services of the same user, the site included.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const std::unique_ptr<Uploader> uploader = inicializarUploader();
  escreverLog("Iniciando Worker de Sincronização (MySQL)...");
  Agendador agendador(uploader->programa.contexto.relogio);
  registrarTarefas(agendador, uploader->programa.contexto);
  agendador.iniciar();
  escreverLog("Agendador iniciado. Worker rodando em background.");
  // The site's requests to test the link or deliver now, beside the schedule.
  VigiaPedidos pedidos(uploader->programa.contexto);
  pedidos.iniciar();
  for (;;) pause();
}
