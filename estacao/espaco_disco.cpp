/*
 * Measures free space in the station's two storage places. medirEspacoEstacao first resolves the
 * data directory (the configured path, or the server's own @@datadir when the server is local),
 * then runs statvfs on it and on the samples directory. Any step that fails leaves that part empty
 * rather than returning an error. EspacoEstacao turns the byte counts into percentages, and
 * pctLivre reports the tighter of the two.
 */
#include "estacao/espaco_disco.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>


namespace estacao {

namespace {

bool hostLocal(const std::string& host) {
  // rfind at position 0 is a prefix test, so any 127.x.y.z address counts as this machine.
  return host.empty() || host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

double pct(std::uint64_t livre, std::uint64_t total) {
  // A file system reporting no blocks reads as fully free instead of dividing by zero.
  if (total == 0) return 100;
  return std::min(100.0, 100.0 * static_cast<double>(livre) / static_cast<double>(total));
}

}  // namespace

LimitesDisco lerLimitesDisco(const ValoresOpcoes& v) {
  LimitesDisco l;
  l.avisoPct = v.decimal("DISCO_AVISO_PCT");
  l.limpezaPct = v.decimal("DISCO_LIMPEZA_PCT");
  l.caminhoDados = v.texto("DISCO_DADOS_PATH");
  l.hostBanco = v.texto("DB_HOST");
  return l;
}

Resultado<EspacoFs> medirFs(const std::string& caminho) {
  struct statvfs s {};
  // The error carries the path and the system message, typed as a system error with its errno.
  if (statvfs(caminho.c_str(), &s) != 0) return falha(caminho + ": " + std::strerror(errno), TipoErro::sistema, errno);
  EspacoFs e;
  // Counts are in units of f_frsize; widening to 64 bits before multiplying keeps cards larger
  // than 4 GiB from overflowing where the statvfs fields are 32-bit.
  e.total = static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
  e.livre = static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
  e.dispositivo = s.f_fsid;
  return e;
}

std::optional<double> EspacoEstacao::pctLivreDados() const {
  if (!dados) return std::nullopt;
  return pct(dados->livre, dados->total);
}

std::optional<double> EspacoEstacao::pctLivreAmostras() const {
  if (!amostras) return std::nullopt;
  return pct(amostras->livre, amostras->total);
}

double EspacoEstacao::pctLivre() const {
  // Starting at 100 makes a station with neither directory known report fully free.
  double p = 100;
  if (auto d = pctLivreDados()) p = std::min(p, *d);
  if (auto a = pctLivreAmostras()) p = std::min(p, *a);
  return p;
}

std::optional<std::string> diretorioDados(Banco& banco, const LimitesDisco& limites) {
  if (!limites.caminhoDados.empty()) return limites.caminhoDados;
  if (!hostLocal(limites.hostBanco)) return std::nullopt;
  // @@datadir is a path on the server's machine, which is why it is asked only when the host is
  // local.
  auto linha = banco.consultarLinha("SELECT @@datadir");
  // A query error or an empty result both mean the directory is unknown.
  if (!linha || !*linha) return std::nullopt;
  auto texto = (**linha).texto(0);
  if (!texto || texto->empty()) return std::nullopt;
  return *texto;
}

EspacoEstacao medirEspacoEstacao(Banco& banco, const LimitesDisco& limites, const std::string& diretorioAmostras) {
  EspacoEstacao e;
  if (auto dir = diretorioDados(banco, limites)) {
    if (auto fs = medirFs(*dir)) e.dados = *fs;
  }
  if (auto fs = medirFs(diretorioAmostras)) e.amostras = *fs;
  return e;
}

}  // namespace estacao
