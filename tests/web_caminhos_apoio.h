// Shared by the router's and the site's tests: dirty paths, and where a 301
// sends them, the same from the router alone (with a "/static/" subtree) as
// from the running site.
#pragma once

#include <initializer_list>
#include <iterator>
#include <vector>

namespace estacao {

struct Redirecionamento {
  const char* alvo;
  const char* destino;
};

inline constexpr Redirecionamento kCaminhosSujos[] = {
    {"/a/../b", "/b"},
    {"//x", "/x"},
    {"/static", "/static/"},
    {"/static/css/../js/comum.js?v=1", "/static/js/comum.js?v=1"},
};

// kCaminhosSujos followed by a test's own cases.
inline std::vector<Redirecionamento> caminhosSujosE(std::initializer_list<Redirecionamento> proprios) {
  std::vector<Redirecionamento> v(std::begin(kCaminhosSujos), std::end(kCaminhosSujos));
  v.insert(v.end(), proprios.begin(), proprios.end());
  return v;
}

}  // namespace estacao
