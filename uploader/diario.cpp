/*
 * Reads, appends and rewrites the delivery journal, one text line per entry, and replays it into
 * the database. A single mutex serialises anotar, ler and retirar within the process. retirar
 * rereads the file under that lock, so entries appended after an earlier ler are kept.
 */
#include "uploader/diario.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>
#include <optional>

#include "common/arquivo.h"
#include "uploader/consultas.h"

namespace estacao {

namespace {

// "<integer> " at the front of `s`, which it consumes.
template <class T>
bool numero(std::string_view& s, T& v) {
  // The number must be followed by a space, and a number that ends the text fails, so "A 12" with
  // no file name is rejected.
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr == s.data() + s.size() || *r.ptr != ' ') return false;
  s.remove_prefix(static_cast<std::size_t>(r.ptr - s.data()) + 1);
  return true;
}

std::optional<EntradaDiario> lerLinha(std::string_view l) {
  if (l.size() < 3 || (l[0] != 'E' && l[0] != 'A') || l[1] != ' ') return std::nullopt;
  EntradaDiario e;
  e.evento = l[0] == 'E';
  l.remove_prefix(2);
  if (!numero(l, e.id)) return std::nullopt;
  if (e.evento && !numero(l, e.codigo)) return std::nullopt;
  // An event with a code but no date, such as "E 1 7 ", has nothing left here and is dropped.
  if (l.empty()) return std::nullopt;
  e.texto = std::string(l);
  return e;
}
}  // namespace

std::string linhaDiario(const EntradaDiario& e) {
  if (e.evento) return fmt::format("E {} {} {}\n", e.id, e.codigo, e.texto);
  return fmt::format("A {} {}\n", e.id, e.texto);
}

Resultado<> DiarioEntregas::anotar(const EntradaDiario& e) {
  std::lock_guard t(trava_);
  return acrescentarArquivo(caminho_, linhaDiario(e));
}

Resultado<std::vector<EntradaDiario>> DiarioEntregas::lerSemTrava() const {
  std::vector<EntradaDiario> entradas;
  auto lido = lerArquivoOuVazio(caminho_);
  if (!lido) return std::unexpected(lido.error());
  const std::string& texto = *lido;
  std::size_t i = 0;
  while (i < texto.size()) {
    std::size_t fim = texto.find('\n', i);
    if (fim == std::string::npos) break;  // torn last line
    if (auto e = lerLinha(std::string_view(texto).substr(i, fim - i))) entradas.push_back(std::move(*e));
    i = fim + 1;
  }
  return entradas;
}

Resultado<std::vector<EntradaDiario>> DiarioEntregas::ler() const {
  std::lock_guard t(trava_);
  return lerSemTrava();
}

Resultado<> DiarioEntregas::retirar(const std::vector<EntradaDiario>& marcadas) {
  if (marcadas.empty()) return {};
  std::lock_guard t(trava_);
  auto atuais = lerSemTrava();
  if (!atuais) return std::unexpected(atuais.error());
  // With nothing to keep or remove, the file is left as it is rather than rewritten.
  if (atuais->empty()) return {};
  std::string resto;
  for (const auto& e : *atuais) {
    // Entries compare on every field, so a line matching a marked entry only by id is kept.
    if (std::find(marcadas.begin(), marcadas.end(), e) == marcadas.end()) resto += linhaDiario(e);
  }
  return substituirArquivo(caminho_, resto);
}

Resultado<> acertarDiario(DiarioEntregas& diario, ExecutorSql& banco) {
  auto entradas = diario.ler();
  if (!entradas) return std::unexpected(entradas.error());
  if (entradas->empty()) return {};
  for (const auto& e : *entradas) {
    auto r = e.evento ? banco.executar(consultas::kMarcarEventoDoDiario, {e.id, static_cast<long long>(e.codigo), e.texto})
                      : banco.executar(consultas::kMarcarAmostraDoDiario, {e.id, e.texto});
    // The first failed marking returns before retirar, so the whole journal stays for the next
    // run.
    if (!r) return std::unexpected(r.error());
  }
  return diario.retirar(*entradas);
}

}  // namespace estacao
