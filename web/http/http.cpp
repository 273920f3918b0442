/*
 * Header access for the request and reply, plus the request's query string. Both keep headers in a
 * case-insensitive multimap and read the n-th value of a name through one shared helper. On a
 * request, setting a header only ever adds a value; on a reply, setting one first removes the
 * earlier values of that name.
 */
#include "web/http/http.h"

#include <algorithm>
#include <cctype>

#include "web/http/url.h"

namespace estacao {

// Compares the bytes after std::tolower, so "HOST" and "host" are the same key. is_transparent
// lets string_view lookups run without building a temporary std::string.
bool MenorSemCaixa::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

namespace {

// The multimap keeps equal names in insertion order, so this walks the equal range and counts
// indice down. With values "a","b", indice 1 gives "b"; an index past the end gives empty text.
std::string valorEm(const CabecalhosHTTP& h, std::string_view nome, size_t indice) {
  auto [ini, fim] = h.equal_range(nome);
  for (; ini != fim; ++ini) {
    if (indice-- == 0) return ini->second;
  }
  return "";
}

}  // namespace

bool Requisicao::temCabecalho(std::string_view nome) const { return cabecalhos.find(nome) != cabecalhos.end(); }
std::string Requisicao::cabecalho(std::string_view nome, size_t indice) const { return valorEm(cabecalhos, nome, indice); }
size_t Requisicao::contarCabecalhos(std::string_view nome) const { return cabecalhos.count(nome); }
void Requisicao::definirCabecalho(std::string nome, std::string valor) { cabecalhos.emplace(std::move(nome), std::move(valor)); }

std::string Requisicao::consulta() const {
  auto q = alvo.find('?');
  return q == std::string::npos ? std::string() : alvo.substr(q);
}

std::string Requisicao::parametro(std::string_view nome) const {
  auto q = alvo.find('?');
  if (q == std::string::npos) return "";
  // Decoding starts after the '?', under the query rules. The first pair with the name wins, so a
  // present but empty parameter reads the same as an absent one.
  for (auto& [n, v] : lerParesURL(std::string_view(alvo).substr(q + 1), LeituraURL::consulta)) {
    if (n == nome) return v;
  }
  return "";
}

bool Resposta::temCabecalho(std::string_view nome) const { return cabecalhos.find(nome) != cabecalhos.end(); }
std::string Resposta::cabecalho(std::string_view nome, size_t indice) const { return valorEm(cabecalhos, nome, indice); }

void Resposta::definirCabecalho(std::string nome, std::string valor) {
  auto [ini, fim] = cabecalhos.equal_range(nome);
  // Names compare without case, so setting "content-type" also removes a "Content-Type" set
  // earlier; the new value keeps the casing passed here.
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

}  // namespace estacao
