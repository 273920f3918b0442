/*
 * Request and reply headers, query strings and percent-decoding for the HTTP layer. Both header
 * maps are multimaps ordered by MenorSemCaixa, so a lookup ignores case and one name can hold
 * several values, read in insertion order through an index. A request only adds headers, while a
 * reply's definirCabecalho replaces every earlier value and acrescentarCabecalho adds one more.
 * Query parameters are split first and decoded afterwards, so an escaped '&' or '=' stays inside
 * its name or value.
 */
#include "web/http.h"

#include <algorithm>
#include <cctype>

bool MenorSemCaixa::operator()(std::string_view a, std::string_view b) const {
  // Bytes are compared as unsigned char because tolower is undefined for negative values other
  // than EOF; this is what makes "Content-Type" and "content-type" the same key.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

namespace {

std::string valorEm(const CabecalhosHTTP& h, std::string_view nome, size_t indice) {
  auto [ini, fim] = h.equal_range(nome);
  for (; ini != fim; ++ini) {
    // The index counts down through the values of that name in insertion order; an index past the
    // last value, or an absent name, yields an empty string.
    if (indice-- == 0) return ini->second;
  }
  return "";
}

int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point comes from four hex digits, so it is at most 0xFFFF and three bytes always
// suffice; 0xE9, for example, takes the two-byte branch and becomes C3 A9.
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

}  // namespace

bool Requisicao::temCabecalho(std::string_view nome) const { return cabecalhos.find(nome) != cabecalhos.end(); }
std::string Requisicao::cabecalho(std::string_view nome, size_t indice) const { return valorEm(cabecalhos, nome, indice); }
size_t Requisicao::contarCabecalhos(std::string_view nome) const { return cabecalhos.count(nome); }
void Requisicao::definirCabecalho(std::string nome, std::string valor) { cabecalhos.emplace(std::move(nome), std::move(valor)); }

std::string Requisicao::consulta() const {
  auto q = alvo.find('?');
  // The result keeps the leading '?' and is empty when the target has none.
  return q == std::string::npos ? std::string() : alvo.substr(q);
}

std::string Requisicao::parametro(std::string_view nome) const {
  auto q = alvo.find('?');
  if (q == std::string::npos) return "";
  for (auto& [n, v] : lerParametrosConsulta(std::string_view(alvo).substr(q + 1))) {
    // Only the first parameter with that name counts; later repeats are never reached.
    if (n == nome) return v;
  }
  return "";
}

bool Resposta::temCabecalho(std::string_view nome) const { return cabecalhos.find(nome) != cabecalhos.end(); }
std::string Resposta::cabecalho(std::string_view nome, size_t indice) const { return valorEm(cabecalhos, nome, indice); }

void Resposta::definirCabecalho(std::string nome, std::string valor) {
  auto [ini, fim] = cabecalhos.equal_range(nome);
  cabecalhos.erase(ini, fim);
  cabecalhos.emplace(std::move(nome), std::move(valor));
}

void Resposta::acrescentarCabecalho(std::string nome, std::string valor) {
  cabecalhos.emplace(std::move(nome), std::move(valor));
}

void Resposta::definirConteudo(std::string novoCorpo, std::string tipo) {
  corpo = std::move(novoCorpo);
  definirCabecalho("Content-Type", std::move(tipo));
}

std::string decodificarURL(std::string_view s, bool maisEhEspaco) {
  std::string saida;
  saida.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // An escape that is cut short or holds a non-hex digit is copied as it stands, so "%zz" stays
    // "%zz", while "%20" becomes a space and "%u00e9" the UTF-8 bytes of U+00E9.
    if (c == '%' && i + 1 < s.size()) {
      if (s[i + 1] == 'u' && i + 5 < s.size()) {
        unsigned cp = 0;
        bool ok = true;
        for (size_t k = 2; k < 6; ++k) {
          int h = valorHex(s[i + k]);
          if (h < 0) ok = false;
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

ParametrosConsulta lerParametrosConsulta(std::string_view texto) {
  ParametrosConsulta params;
  while (!texto.empty()) {
    size_t fim = texto.find('&');
    std::string_view par = aparar(texto.substr(0, fim));
    texto = fim == std::string_view::npos ? std::string_view{} : texto.substr(fim + 1);
    if (par.empty()) continue;
    // Like the splitter it replaces: the first non-blank piece between '='
    // is the name, the last one the value.
    std::string_view nome, valor;
    while (!par.empty()) {
      size_t igual = par.find('=');
      std::string_view peca = aparar(par.substr(0, igual));
      par = igual == std::string_view::npos ? std::string_view{} : par.substr(igual + 1);
      if (peca.empty()) continue;
      // For example, "a=b=c" gives name "a" and value "c"; "=x" gives name "x" with an empty
      // value; "a==b" gives "a" and "b" because empty pieces are skipped.
      if (nome.empty()) nome = peca;
      else valor = peca;
    }
    if (nome.empty()) continue;
    params.emplace_back(decodificarURL(nome, true), decodificarURL(valor, true));
  }
  return params;
}
