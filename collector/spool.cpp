/*
 * Turns collected records into spool lines and back. linhaSpool writes one space-separated line
 * per record. lerTextoSpool checks the version line and parses each later line through lerLinha
 * and campos, counting lines that fail instead of stopping. ArquivoSpool serializes appends and
 * emptying through its mutex, while reading takes no lock.
 */
#include "collector/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>

#include "common/arquivo.h"

namespace estacao {

namespace {

long long milissegundos(Instante t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// The whitespace-separated integer fields of a line after its type letter.
bool campos(std::string_view linha, std::span<long long> saida) {
  // Each field needs exactly one space before it, so a double space, a trailing space, a trailing
  // carriage return, or an extra or missing field fails. Example: "E 5 1000 3 12" gives 5, 1000,
  // 3, 12.
  std::size_t i = 1;
  for (long long& v : saida) {
    if (i >= linha.size() || linha[i] != ' ') return false;
    ++i;
    auto r = std::from_chars(linha.data() + i, linha.data() + linha.size(), v);
    if (r.ec != std::errc()) return false;
    i = static_cast<std::size_t>(r.ptr - linha.data());
  }
  return i == linha.size();
}

bool dentro(long long v, long long max) { return v >= 0 && v <= max; }

std::optional<RegistroColetado> lerLinha(std::string_view linha) {
  RegistroColetado r;
  // A line such as "PX 1" enters here but fails in campos, since index 1 is not a space.
  if (linha.starts_with("P")) {
    std::array<long long, 7> v{};
    // Each field must fit its stored type (16 or 8 bits) and the sequence must be non-negative.
    // The receipt time is accepted as any integer.
    if (!campos(linha, v) || v[0] < 0 || !dentro(v[2], 65535) || !dentro(v[3], 255) || !dentro(v[4], 65535) ||
        !dentro(v[5], 255) || !dentro(v[6], 65535)) {
      return std::nullopt;
    }
    r.passagem = true;
    r.sequencia = static_cast<std::uint64_t>(v[0]);
    r.recebidoEm = Instante(std::chrono::milliseconds(v[1]));
    r.leitura = LeituraTrafego{static_cast<std::uint16_t>(v[2]), static_cast<std::uint8_t>(v[3]),
                               static_cast<std::uint16_t>(v[4]), static_cast<std::uint8_t>(v[5]),
                               static_cast<std::uint16_t>(v[6])};
    return r;
  }
  if (linha.starts_with("E")) {
    std::array<long long, 4> v{};
    if (!campos(linha, v) || v[0] < 0 || !dentro(v[2], 65535) || !dentro(v[3], 65535)) return std::nullopt;
    r.passagem = false;
    r.sequencia = static_cast<std::uint64_t>(v[0]);
    r.recebidoEm = Instante(std::chrono::milliseconds(v[1]));
    r.evento = EventoPlaca{static_cast<std::uint16_t>(v[2]), static_cast<std::uint16_t>(v[3])};
    return r;
  }
  return std::nullopt;
}
}  // namespace

std::string linhaSpool(const RegistroColetado& r) {
  if (r.passagem) {
    // Fields are written in the order lerLinha reads them back.
    return fmt::format("P {} {} {} {} {} {} {}\n", r.sequencia, milissegundos(r.recebidoEm), r.leitura.mensagem,
                       r.leitura.faixa, r.leitura.tempoVelocidadeMs, r.leitura.eixos, r.leitura.tempoOcupacaoMs);
  }
  return fmt::format("E {} {} {} {}\n", r.sequencia, milissegundos(r.recebidoEm), r.evento.mensagem, r.evento.codigo);
}

Resultado<ConteudoSpool> lerTextoSpool(std::string_view texto) {
  ConteudoSpool c;
  // An empty text, or one with no newline at all, is an empty spool rather than an error.
  if (texto.empty()) return c;
  std::size_t fim = texto.find('\n');
  if (fim == std::string_view::npos) return c;  // even the version line was torn: nothing was spooled
  if (texto.substr(0, fim) != kCabecalhoSpool) {
    return falha(fmt::format("versão de spool desconhecida: \"{}\"", texto.substr(0, fim)));
  }
  std::size_t i = fim + 1;
  while (i < texto.size()) {
    fim = texto.find('\n', i);
    if (fim == std::string_view::npos) {
      ++c.ignoradas;  // torn last line
      break;
    }
    // A blank line between records is also unreadable and counted.
    if (auto r = lerLinha(texto.substr(i, fim - i))) c.registros.push_back(*r);
    else ++c.ignoradas;
    i = fim + 1;
  }
  return c;
}

// Takes no lock, so it can run alongside an append.
Resultado<ConteudoSpool> ArquivoSpool::ler() const {
  auto texto = lerArquivoOuVazio(caminho_);
  if (!texto) return std::unexpected(texto.error());
  return lerTextoSpool(*texto);
}

Resultado<> ArquivoSpool::acrescentar(std::span<const RegistroColetado> registros) {
  // An empty batch leaves the file untouched.
  if (registros.empty()) return {};
  // Held while building and appending, so lines from concurrent calls never interleave.
  std::lock_guard t(trava_);
  std::string texto;
  for (const auto& r : registros) texto += linhaSpool(r);
  return acrescentarArquivo(caminho_, texto, kCabecalhoSpool);
}

Resultado<> ArquivoSpool::esvaziar() {
  std::lock_guard t(trava_);
  return substituirArquivo(caminho_, std::string(kCabecalhoSpool) + "\n");
}

}  // namespace estacao
