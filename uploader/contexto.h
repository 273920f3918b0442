// The uploader's process-wide values: set once by the start-up step (or by a
// test) before any job runs, and only read afterwards, by every job at once.
#pragma once

#include <string>

#include "common/banco.h"
#include "common/tempo.h"

// Samples directory when AMOSTRAS_PATH is unset or empty.
inline constexpr const char* kDiretorioAmostrasPadrao = "./amostras/";

struct ContextoUploader {
  Banco* banco = nullptr;                            // the process's pool
  std::string apiKey;                                // API_KEY, possibly empty
  std::string diretorioAmostras = kDiretorioAmostrasPadrao;
  const Relogio* relogio = &relogioSistema();        // "now" of the retention cut-off
};

// Replaces the values; not safe while jobs run.
void definirContexto(ContextoUploader contexto);
const ContextoUploader& contexto();
