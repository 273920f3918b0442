// The programs' recent log lines, as the station keeps them: each program
// runs as a systemd unit and writes to standard error, which the journal
// stores. The site reads them with "journalctl -o json" through its command
// seam; the filter the page sends is checked against fixed lists before any
// of it reaches the command line (a program's name selects a fixed unit name,
// the level is applied here, the count is bounded), so no text of the request
// is ever passed to journalctl.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/comando.h"
#include "common/erro.h"
#include "common/json_texto.h"

namespace estacao {

struct ProgramaRegistro {
  const char* nome;     // what the page shows and sends ("collector")
  const char* unidade;  // its systemd unit ("estacao-collector.service")
};

// Every program of the station whose log the page offers.
const std::array<ProgramaRegistro, 7>& programasRegistro();

inline constexpr int kLinhasRegistroPadrao = 200;
inline constexpr int kLinhasRegistroMaximo = 1000;

struct FiltroRegistros {
  std::string programa;       // one of programasRegistro(), or "" for all of them
  std::string nivel = "todos";  // "todos", "aviso" (warnings and errors) or "erro"
  int linhas = kLinhasRegistroPadrao;
};

// The filter from the request's parameters (each may be empty: its default).
// Fails with the reason when a value is not one of the known ones or the
// count is not a whole number from 1 to kLinhasRegistroMaximo.
Resultado<FiltroRegistros> lerFiltroRegistros(std::string_view programa, std::string_view nivel,
                                              std::string_view linhas);

// The journalctl arguments for a checked filter.
std::vector<std::string> argumentosJournal(const FiltroRegistros& filtro);

struct LinhaRegistro {
  std::int64_t microssegundos = 0;  // when the journal received it (Unix time, µs)
  std::string programa;             // the program's name (from its unit), or the journal's identifier
  std::string nivel;                // "erro", "aviso" or "info"
  std::string mensagem;             // the line, without the program's own date prefix
};

// The level of a line: the journal's priority (0-3 error, 4 warning) or the
// program's own tags ("[ERRO]", "[AVISO]", a message opening with "Erro" or
// "Falha").
std::string nivelDaMensagem(std::string_view mensagem, std::optional<int> prioridade);

// Lines of "journalctl -o json" output, in the output's order; lines that are not
// journal records are skipped. A MESSAGE the journal stored as bytes (not
// valid UTF-8) is kept with the invalid bytes replaced.
std::vector<LinhaRegistro> interpretarJournal(std::string_view saida);

struct ResultadoRegistros {
  std::vector<LinhaRegistro> linhas;  // newest first, at most filtro.linhas, of the filter's level
  bool cortado = false;               // journalctl printed more than the site reads
};

// The same from "<program>.log" files in `pasta`, as programs write them when
// they run outside systemd (each line opening with its "YYYY/MM/DD HH:MM:SS"
// local time; a line without one takes the time of the line before it). Only
// the last kFimArquivoRegistro bytes of each file are read; a program without
// a file has no lines. Fails when `pasta` is not a readable folder.
inline constexpr std::size_t kFimArquivoRegistro = 256u << 10;
Resultado<ResultadoRegistros> lerRegistrosArquivos(const std::string& pasta, const FiltroRegistros& filtro);

// Runs journalctl through `comandos` (with the site's bounds) and filters its lines by level.
Resultado<ResultadoRegistros> lerRegistros(const ExecutorComandos& comandos, const FiltroRegistros& filtro);

}  // namespace estacao
