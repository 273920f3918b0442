// How full the station's card is, as the uploader's disk budget and the site
// see it. Two places fill up: the database's data directory and the samples
// directory (often the same file system).
//
// Free space is what the file system offers to unprivileged users. The free
// room inside the tables is not added: the passages and events tables are
// page-compressed, and InnoDB punches out the pages it frees in them, so
// pruned passages show up as free space of the file system (counting the
// tables' free extents too would count much of it twice).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/banco.h"
#include "common/erro.h"

namespace estacao {

// Settings of the disk budget (read with lerLimitesDisco()).
struct LimitesDisco {
  double avisoPct = 15;   // DISCO_AVISO_PCT: below this share free, a warning
  double limpezaPct = 5;  // DISCO_LIMPEZA_PCT: below this share free, the card is full
  // DISCO_DADOS_PATH: the database's data directory as this machine sees it;
  // empty means "ask the server (@@datadir) when it runs on this machine".
  std::string caminhoDados;
  // DB_HOST, read with the rest: whether the server runs on this machine.
  std::string hostBanco;
};

// The limits from the values of DISCO_AVISO_PCT, DISCO_LIMPEZA_PCT (a
// percentage from 0 to 100), DISCO_DADOS_PATH and DB_HOST (declared in
// common/opcoes_comuns.h).
LimitesDisco lerLimitesDisco(const ValoresOpcoes& valores);

// One file system as statvfs reports it for `caminho`.
struct EspacoFs {
  std::uint64_t total = 0;     // bytes
  std::uint64_t livre = 0;     // bytes available to unprivileged users
  std::uint64_t dispositivo = 0;  // file system id, to tell whether two paths share one
};
Resultado<EspacoFs> medirFs(const std::string& caminho);

struct EspacoEstacao {
  std::optional<EspacoFs> dados;     // absent when the data directory is unknown or unreadable
  std::optional<EspacoFs> amostras;  // absent when the samples directory is unreadable

  // Percent free (0 to 100) of the data directory; of the samples directory; and the lower of the two known ones (100 when
  // neither is known).
  std::optional<double> pctLivreDados() const;
  std::optional<double> pctLivreAmostras() const;
  double pctLivre() const;
};

// The data directory: `limites.caminhoDados` when set, otherwise the server's
// @@datadir when `limites.hostBanco` names this machine (empty, "localhost" or a loopback
// address); nullopt when neither applies or the server cannot be asked.
std::optional<std::string> diretorioDados(Banco& banco, const LimitesDisco& limites);

// Measures both directories; a failing part is left absent, never an error.
EspacoEstacao medirEspacoEstacao(Banco& banco, const LimitesDisco& limites, const std::string& diretorioAmostras);

}  // namespace estacao
