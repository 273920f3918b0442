// A station's traffic as the export and traffic benchmarks seed it into their
// scratch database: lanes, passages in time order and window files. Every
// failure ends the program.
#pragma once

#include <filesystem>
#include <string>

#include "common/banco.h"

namespace estacao {

// Lanes 1 to 8 active, with their loop distances (lane 3 at 350 cm, lane 7 at
// 300 cm, the rest at 400 cm).
void oitoFaixasAtivas(const ConfiguracaoBanco& c);

// Inserts `n` consolidated passages, lanes 1 to 8 in turn, with times from
// `inicio` (an SQL expression) spread evenly over `segundos`, in time order
// (ids grow with time, as on a station), in blocks of 500 000 from the
// server's sequences.
void inserirPassagensEmOrdem(const ConfiguracaoBanco& c, long long n, const std::string& inicio, long long segundos);

// The 96 15-minute window files of day `dia` (YYYY-MM-DD) in amostras/dia,
// each holding lanes 1 to `faixas` with the same counts, and their rows in
// amostras_geradas.
void janelasDoDia(const ConfiguracaoBanco& c, const std::filesystem::path& amostras, const std::string& dia,
                  int faixas);

}  // namespace estacao
