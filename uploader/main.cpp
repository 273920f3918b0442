// uploader: delivers status, events and sample files to the central server on
// cron schedules and deletes data older than one year.
#include <unistd.h>

#include "common/log.h"
#include "uploader/agenda.h"
#include "uploader/inicializacao.h"

int main() {
  inicializarUploader();
  escreverLog("Iniciando Worker de Sincronização (MySQL)...");
  Agendador agendador;
  registrarJobs(agendador);
  agendador.iniciar();
  escreverLog("Agendador iniciado. Worker rodando em background.");
  for (;;) pause();
}
