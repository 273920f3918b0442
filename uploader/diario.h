// The delivery journal: items the central server accepted whose delivery flag
// the database has not (yet) recorded. An accepted item is written here, and
// flushed to disk, before it counts as accepted; the run then marks it in the
// database. Every delivery run first marks whatever the journal holds and
// posts nothing until that worked, so an item accepted once is never posted
// again, whether the marking failed, the database froze or the process was
// killed between the post and the marking.
//
// Text, one item a line:
//   E <id> <codigo_evento> <data_hora_registro YYYY-MM-DD HH:MM:SS>
//   A <id> <nome_arquivo>
// The columns besides the id are checked when the journal is replayed, so an
// entry left behind by a database since cleared or rebuilt (ids given out
// again) marks nothing. A last line torn by a power cut is ignored (that item
// may be posted once more).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/banco.h"
#include "common/erro.h"

namespace estacao {

inline constexpr const char* kDiarioPadrao = "./spool/uploader.diario";

struct EntradaDiario {
  bool evento = true;    // E: eventos_sistema; A: amostras_geradas
  long long id = 0;
  int codigo = 0;        // events: codigo_evento
  std::string texto;     // events: data_hora_registro; samples: nome_arquivo

  bool operator==(const EntradaDiario&) const = default;
};

// The line (with its newline) of an entry.
std::string linhaDiario(const EntradaDiario& e);

class DiarioEntregas {
 public:
  explicit DiarioEntregas(std::filesystem::path caminho) : caminho_(std::move(caminho)) {}
  const std::filesystem::path& caminho() const { return caminho_; }

  // Appends the entry and flushes it to disk (creating the file and its
  // directory when missing). Only once this returned success may the item
  // count as accepted.
  Resultado<> anotar(const EntradaDiario& e);
  // The entries in the journal; a missing file is an empty journal.
  Resultado<std::vector<EntradaDiario>> ler() const;
  // Removes these entries (already marked in the database), keeping any
  // other, atomically and flushed.
  Resultado<> retirar(const std::vector<EntradaDiario>& marcadas);

 private:
  Resultado<std::vector<EntradaDiario>> lerSemTrava() const;
  std::filesystem::path caminho_;
  mutable std::mutex trava_;
};

// Marks in the database every entry of the journal (checking its columns)
// and removes them from it. Fails, and leaves the journal as it was, when a
// marking fails: the caller then posts nothing.
Resultado<> acertarDiario(DiarioEntregas& diario, ExecutorSql& banco);

}  // namespace estacao
