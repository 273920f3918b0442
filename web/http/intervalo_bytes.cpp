/*
 * Settles a reply status the handler left at 0, slicing res.corpo for one "bytes=" range. The
 * header is split at its dash, and each side is trimmed and read as an unsigned number. The two
 * sides become inclusive bounds a..b before the body is cut.
 */
#include "web/http/intervalo_bytes.h"

#include <charconv>
#include <optional>
#include <string>

namespace estacao {

namespace {

std::optional<unsigned long long> numero(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  unsigned long long n = 0;
  auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || fim != s.data() + s.size()) return std::nullopt;
  return n;
}

}  // namespace

void aplicarIntervaloBytes(const Requisicao& req, Resposta& res) {
  // A status the handler already chose keeps its body untouched.
  if (res.status != 0) return;
  res.status = 200;
  // A Range header sent twice is treated like one that does not parse: the whole body with 200.
  if ((req.metodo != "GET" && req.metodo != "HEAD") || req.contarCabecalhos("Range") != 1) return;
  const std::string cabecalho = req.cabecalho("Range");
  std::string_view pedido = cabecalho;
  constexpr std::string_view prefixo = "bytes=";
  if (pedido.substr(0, prefixo.size()) != prefixo) return;
  pedido.remove_prefix(prefixo.size());
  if (pedido.find(',') != std::string_view::npos) return;  // several ranges: the whole body
  size_t traco = pedido.find('-');
  if (traco == std::string_view::npos) return;
  // An empty side (blanks only) is absent: "-N" is a suffix, "N-" runs to the end.
  auto lado = [](std::string_view texto) -> decltype(numero(texto)) {
    if (texto.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
    return numero(texto);
  };
  const auto inicio = lado(pedido.substr(0, traco));
  const auto fim = lado(pedido.substr(traco + 1));
  const unsigned long long tamanho = res.corpo.size();
  unsigned long long a = 0, b = 0;
  if (inicio) {
    if (fim && *fim < *inicio) return;  // not a range: ignored
    a = *inicio;
    // An end past the body clamps to the last byte: with a 10-byte body, "bytes=5-99" gives 5-9.
    // On an empty body tamanho - 1 wraps around, but the start check below answers 416 first.
    b = fim && *fim < tamanho ? *fim : tamanho - 1;
  } else {
    if (!fim) return;
    if (*fim == 0 || tamanho == 0) {
      // Setting a to tamanho forces the 416 branch below.
      a = tamanho;  // an empty suffix: nothing to satisfy
      b = 0;
    } else {
      // A suffix takes the last n bytes. With a 10-byte body, "-3" gives a=7, b=9; "-20" gives the
      // whole body, 0-9.
      a = *fim >= tamanho ? 0 : tamanho - *fim;
      b = tamanho - 1;
    }
  }
  if (a >= tamanho) {
    res.status = 416;
    res.corpo.clear();
    res.definirCabecalho("Content-Range", "bytes */" + std::to_string(tamanho));
    return;
  }
  res.status = 206;
  res.definirCabecalho("Content-Range",
                       "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(tamanho));
  // b is already clamped below tamanho, so this takes exactly b-a+1 bytes.
  res.corpo = res.corpo.substr(a, b - a + 1);
}

}  // namespace estacao
