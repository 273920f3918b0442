/*
 * Escapes text for HTML by copying it character by character, replacing each of five characters
 * with its entity and leaving every other byte as it is.
 */
#include "common/texto_html.h"

namespace estacao {

std::string escaparHTML(std::string_view texto) {
  std::string saida;
  saida.reserve(texto.size());
  for (char c : texto) {
    switch (c) {
      case '<': saida += "&lt;"; break;
      case '>': saida += "&gt;"; break;
      case '&': saida += "&amp;"; break;
      case '"': saida += "&#34;"; break;
      case '\'': saida += "&#39;"; break;
      default: saida += c;
    }
  }
  return saida;
}

}  // namespace estacao
