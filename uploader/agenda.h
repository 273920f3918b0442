// The uploader's schedule and start-up.
#pragma once

#include <array>

#include "uploader/agendador.h"

struct JobAgendado {
  const char* expressao;  // cron, local time
  const char* nome;
  void (*job)();
};

// The four jobs in registration order: status every minute, events every two
// minutes, samples every five minutes, retention daily at 03:00.
const std::array<JobAgendado, 4>& agendaUploader();

// Registers every job of agendaUploader() on `agendador`.
void registrarJobs(Agendador& agendador);

// Start-up step: logs, loads ".env", reads API_KEY and AMOSTRAS_PATH, opens
// and tests the pool (max open 5, max idle 2, max age 300 s) and installs the
// process context. Ends the process with status 1 when the database cannot be
// prepared or reached.
void inicializarUploader();
