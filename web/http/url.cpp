/*
 * Reads "name=value&..." text into pairs in two modes and decodes and encodes percent escapes.
 * lerParesURL splits the text at '&', trims each piece in query mode, and passes each non-empty
 * piece either to lerParConsulta, which is lenient and decodes through decodificarURL, or to
 * lerParFormulario, which drops the whole pair at the first bad escape through
 * decodificarRigoroso. Pairs keep their order in the text, and repeated names are all kept.
 * codificarURL stands apart and shares no state with the readers.
 */
#include "web/http/url.h"

#include <optional>

namespace estacao {

namespace {

// Gives the value of one hex digit in either letter case, or -1 for any other byte; callers test
// for a negative result.
int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point comes from exactly four hex digits, so it is at most 0xFFFF and three bytes
// always suffice. For example, 0xE9 goes to the two-byte branch as 0xC3 0xA9.
void acrescentarUTF8(std::string& s, unsigned cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The piece between blanks, as the query splitter sees it.
std::string_view aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// '+' a blank and %XX a byte; nullopt at the first escape that is not one.
std::optional<std::string> decodificarRigoroso(std::string_view s) {
  std::string saida;
  // Decoding never lengthens the text, so the input size is an upper bound.
  saida.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      saida += ' ';
    } else if (c == '%') {
      // Two characters must follow the '%'. A "%4" at the end fails the whole pair.
      if (i + 2 >= s.size()) return std::nullopt;
      int alto = valorHex(s[i + 1]), baixo = valorHex(s[i + 2]);
      if (alto < 0 || baixo < 0) return std::nullopt;
      saida += static_cast<char>(alto * 16 + baixo);
      i += 2;
    } else {
      saida += c;
    }
  }
  return saida;
}

// Each '='-separated piece is trimmed and empty pieces are skipped. The first remaining piece is
// the name and the last is the value, so "a=b=c" gives ("a", "c") and "=x" gives ("x", "").
void lerParConsulta(std::string_view par, ParesURL& pares) {
  std::string_view nome, valor;
  while (!par.empty()) {
    size_t igual = par.find('=');
    std::string_view peca = aparar(par.substr(0, igual));
    par = igual == std::string_view::npos ? std::string_view{} : par.substr(igual + 1);
    if (peca.empty()) continue;
    if (nome.empty()) nome = peca;
    else valor = peca;
  }
  if (nome.empty()) return;
  pares.emplace_back(decodificarURL(nome, true), decodificarURL(valor, true));
}

void lerParFormulario(std::string_view par, ParesURL& pares) {
  // In form mode a ';' anywhere in the pair drops that pair.
  if (par.find(';') != std::string_view::npos) return;
  size_t igual = par.find('=');
  auto nome = decodificarRigoroso(par.substr(0, igual));
  // When there is no '=', the value is empty, so "flag" gives ("flag", "").
  auto valor = decodificarRigoroso(igual == std::string_view::npos ? std::string_view{} : par.substr(igual + 1));
  if (!nome || !valor) return;
  pares.emplace_back(std::move(*nome), std::move(*valor));
}

}  // namespace

ParesURL lerParesURL(std::string_view texto, LeituraURL leitura) {
  ParesURL pares;
  while (!texto.empty()) {
    size_t fim = texto.find('&');
    std::string_view par = texto.substr(0, fim);
    texto = fim == std::string_view::npos ? std::string_view{} : texto.substr(fim + 1);
    // Only query mode trims the blanks around a pair. A form pair keeps them as part of its name
    // or value.
    if (leitura == LeituraURL::consulta) par = aparar(par);
    if (par.empty()) continue;
    if (leitura == LeituraURL::consulta) lerParConsulta(par, pares);
    else lerParFormulario(par, pares);
  }
  return pares;
}

std::string decodificarURL(std::string_view s, bool maisEhEspaco) {
  std::string saida;
  saida.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 1 < s.size()) {
      if (s[i + 1] == 'u' && i + 5 < s.size()) {
        unsigned cp = 0;
        bool ok = true;
        for (size_t k = 2; k < 6; ++k) {
          int h = valorHex(s[i + k]);
          if (h < 0) ok = false;
          // A bad digit counts as 0 only so the loop can finish; the value is then discarded
          // because ok is false.
          cp = cp * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
        }
        if (ok) {
          acrescentarUTF8(saida, cp);
          i += 5;
          continue;
        }
      } else if (i + 2 < s.size()) {
        int alto = valorHex(s[i + 1]), baixo = valorHex(s[i + 2]);
        if (alto >= 0 && baixo >= 0) {
          saida += static_cast<char>(alto * 16 + baixo);
          i += 2;
          continue;
        }
      }
      saida += c;
    } else if (c == '+' && maisEhEspaco) {
      saida += ' ';
    } else {
      saida += c;
    }
  }
  return saida;
}

std::string codificarURL(std::string_view texto, std::string_view mantidos) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string saida;
  saida.reserve(texto.size());
  for (unsigned char c : texto) {
    // Bytes listed in `mantidos` are also kept as they are, which lets the caller leave separators
    // such as '/' unescaped.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || mantidos.find(static_cast<char>(c)) != std::string_view::npos) {
      saida += static_cast<char>(c);
    } else {
      saida += '%';
      // Each escaped byte is written as two upper-case hex digits, high nibble first: a blank
      // becomes "%20".
      saida += hex[c >> 4];
      saida += hex[c & 0xf];
    }
  }
  return saida;
}

}  // namespace estacao
