// The collector's spool: records not yet stored in the database, kept on disk
// across a stop or a power cut while the database is unavailable.
//
// Text, one record a line, after the version line "coletor-spool 1":
//   P <seq> <received, ms since the epoch> <message> <lane> <travel ms> <axles> <occupancy ms>
//   E <seq> <received, ms since the epoch> <message> <code>
// `seq` grows with every record the collector takes and is unique across
// runs; the writer stores the highest sequence it has committed in the same
// transaction as the rows, so a record whose sequence is at or below that
// value is already in the database and is skipped when the spool is replayed.
// A last line without its newline (torn by a power cut) is ignored, and so is
// any line that does not parse.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

#include "common/erro.h"
#include "common/tempo.h"
#include "protocolo/quadro.h"

namespace estacao {

inline constexpr const char* kCabecalhoSpool = "coletor-spool 1";

struct RegistroColetado {
  bool passagem = true;
  LeituraTrafego leitura{};
  EventoPlaca evento{};
  Instante recebidoEm{};
  std::uint64_t sequencia = 0;
};

// One spool line (with its newline) for a record.
std::string linhaSpool(const RegistroColetado& r);

// The records of a spool text, in order; torn or unreadable lines are left
// out and counted in `ignoradas`. A text with another version line gives an error.
struct ConteudoSpool {
  std::vector<RegistroColetado> registros;
  std::size_t ignoradas = 0;
};
Resultado<ConteudoSpool> lerTextoSpool(std::string_view texto);

class ArquivoSpool {
 public:
  explicit ArquivoSpool(std::filesystem::path caminho) : caminho_(std::move(caminho)) {}
  const std::filesystem::path& caminho() const { return caminho_; }

  // Reads the spool; a missing file is an empty spool.
  Resultado<ConteudoSpool> ler() const;
  // Appends the records and flushes the file (and, when the file is new, its
  // directory) to disk. Creates the directory when missing.
  Resultado<> acrescentar(std::span<const RegistroColetado> registros);
  // Replaces the spool with an empty one, atomically and flushed to disk.
  Resultado<> esvaziar();

 private:
  std::filesystem::path caminho_;
  std::mutex trava_;
};

}  // namespace estacao
