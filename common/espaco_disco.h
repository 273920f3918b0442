// How full the station's card is, as the uploader's disk budget and the site
// see it. Two places fill up: the database's data directory and the samples
// directory (often the same file system).
//
// The data directory's free space counts, beside what the file system offers
// to unprivileged users, the free room inside the station's tables (whole
// free extents, DATA_FREE of the catalogue): InnoDB does not give deleted
// rows back to the file system, it reuses their pages, so after passages are
// pruned the file system looks as full as before while new rows still fit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/banco.h"
#include "common/erro.h"

// Settings of the disk budget (read with lerLimitesDisco()).
struct LimitesDisco {
  double avisoPct = 15;   // DISCO_AVISO_PCT: below this share free, a warning
  double limpezaPct = 5;  // DISCO_LIMPEZA_PCT: below this share free, the card is full
  // DISCO_DADOS_PATH: the database's data directory as this machine sees it;
  // empty means "ask the server (@@datadir) when it runs on this machine".
  std::string caminhoDados;
};

// Reads DISCO_AVISO_PCT, DISCO_LIMPEZA_PCT and DISCO_DADOS_PATH; a missing or
// unparsable percentage keeps its default.
LimitesDisco lerLimitesDisco();

// One file system as statvfs reports it for `caminho`.
struct EspacoFs {
  std::uint64_t total = 0;     // bytes
  std::uint64_t livre = 0;     // bytes available to unprivileged users
  std::uint64_t dispositivo = 0;  // file system id, to tell whether two paths share one
};
Resultado<EspacoFs> medirFs(const std::string& caminho);

struct EspacoEstacao {
  std::optional<EspacoFs> dados;     // absent when the data directory is unknown or unreadable
  std::uint64_t livreTabelas = 0;    // free room inside the station's tables
  std::optional<EspacoFs> amostras;  // absent when the samples directory is unreadable

  // Percent free (0 to 100) of the data directory, table room included; of
  // the samples directory; and the lower of the two known ones (100 when
  // neither is known).
  std::optional<double> pctLivreDados() const;
  std::optional<double> pctLivreAmostras() const;
  double pctLivre() const;
};

// The data directory: `limites.caminhoDados` when set, otherwise the server's
// @@datadir when DB_HOST names this machine (empty, "localhost" or a loopback
// address); nullopt when neither applies or the server cannot be asked.
std::optional<std::string> diretorioDados(Banco& banco, const LimitesDisco& limites);

// Measures both directories; a failing part is left absent (or 0 for the
// table room), never an error.
EspacoEstacao medirEspacoEstacao(Banco& banco, const LimitesDisco& limites, const std::string& diretorioAmostras);
