/*
 * Writes nlohmann ordered_json values to text by hand. escrever walks the value recursively and
 * switches on its type, handing strings to escreverTextoJSON and floating-point numbers to
 * textoNumeroJSON. textoJSON and textoJSONIndentado only choose the indent: -1 for compact text, 2
 * for indented text. escreverTextoJSON copies ASCII with JSON escapes and checks each non-ASCII
 * sequence with lerUTF8 before copying it unchanged.
 */
#include "common/json_texto.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace estacao {

namespace {
const char* kHex = "0123456789abcdef";

// Writes only the low 16 bits as four lowercase hex digits. Every caller passes a code point below
// 0x10000: control bytes, <, >, & or U+2028/U+2029.
void escreverU(std::string& s, unsigned cp) {
  s += "\\u";
  s += kHex[(cp >> 12) & 0xF];
  s += kHex[(cp >> 8) & 0xF];
  s += kHex[(cp >> 4) & 0xF];
  s += kHex[cp & 0xF];
}

// Length of the valid UTF-8 sequence at p (0 when invalid) and its code point.
size_t lerUTF8(const unsigned char* p, size_t resta, unsigned& cp) {
  unsigned c = p[0];
  size_t n;
  unsigned minimo;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, minimo = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, minimo = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, minimo = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid.
  if (resta < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and UTF-16 surrogates. For example, C0 80
  // decodes to 0, which is below the two-byte minimum of 0x80.
  if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

void escrever(std::string& s, const Json& v, int indent, int nivel) {
  auto novaLinha = [&](int n) {
    // A negative indent means compact mode: no newlines and no padding at all.
    if (indent < 0) return;
    s += '\n';
    s.append(static_cast<size_t>(n * indent), ' ');
  };
  switch (v.type()) {
    // discarded and binary values have no JSON form and are written as null.
    case Json::value_t::null:
    case Json::value_t::discarded:
      s += "null";
      break;
    case Json::value_t::boolean:
      s += v.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      s += std::to_string(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      s += std::to_string(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      s += textoNumeroJSON(v.get<double>());
      break;
    case Json::value_t::string:
      escreverTextoJSON(s, v.get_ref<const std::string&>());
      break;
    case Json::value_t::binary:
      s += "null";
      break;
    case Json::value_t::array: {
      if (v.empty()) {
        s += "[]";
        break;
      }
      s += '[';
      bool primeiro = true;
      for (const auto& e : v) {
        if (!primeiro) s += ',';
        primeiro = false;
        novaLinha(nivel + 1);
        escrever(s, e, indent, nivel + 1);
      }
      // Only non-empty arrays get here, so the closing bracket always goes on its own line at the
      // parent's depth.
      novaLinha(nivel);
      s += ']';
      break;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        s += "{}";
        break;
      }
      s += '{';
      bool primeiro = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!primeiro) s += ',';
        primeiro = false;
        novaLinha(nivel + 1);
        escreverTextoJSON(s, it.key());
        s += indent < 0 ? ":" : ": ";
        escrever(s, it.value(), indent, nivel + 1);
      }
      novaLinha(nivel);
      s += '}';
      break;
    }
  }
}
}  // namespace

void escreverTextoJSON(std::string& s, std::string_view texto) {
  s += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
  size_t n = texto.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"': s += "\\\""; break;
        case '\\': s += "\\\\"; break;
        case '\n': s += "\\n"; break;
        case '\r': s += "\\r"; break;
        case '\t': s += "\\t"; break;
        case '\b': s += "\\b"; break;
        case '\f': s += "\\f"; break;
        case '<': case '>': case '&': escreverU(s, c); break;
        default:
          if (c < 0x20) escreverU(s, c);
          else s += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    unsigned cp = 0;
    size_t len = lerUTF8(p + i, n - i, cp);
    if (len == 0) {
      s += "\\ufffd";
      ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      escreverU(s, cp);
    } else {
      s.append(reinterpret_cast<const char*>(p + i), len);
    }
    i += len;
  }
  s += '"';
}

std::string textoNumeroJSON(double valor) {
  if (!std::isfinite(valor)) return "null";
  // Both 0.0 and -0.0 compare equal to 0 and print as "0".
  if (valor == 0) return "0";
  char buf[64];
  double abs = std::fabs(valor);
  std::to_chars_result r;
  // std::to_chars with a format but no precision gives the shortest digits that round-trip.
  // Exponent form is used only outside [1e-6, 1e21).
  if (abs < 1e-6 || abs >= 1e21) {
    r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    // "1e-07" is written "1e-7": drop a leading zero of a two-digit exponent.
    size_t e = s.find('e');
    // The exponent is shortened only when it is a sign plus two digits starting with 0: "1e-07"
    // becomes "1e-7", while "1e+21" and "1e-100" stay as they are.
    if (e != std::string::npos && e + 3 < s.size() + 1 && s.size() - e == 4 && s[e + 2] == '0') {
      s.erase(e + 2, 1);
    }
    return s;
  }
  // Fixed form without a precision also keeps the shortest digits: 0.1 prints "0.1" and 3.0 prints
  // "3".
  r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::string textoJSON(const Json& valor) {
  std::string s;
  escrever(s, valor, -1, 0);
  return s;
}

std::string textoJSONIndentado(const Json& valor) {
  std::string s;
  escrever(s, valor, 2, 0);
  return s;
}

}  // namespace estacao
