// A program's settings as a test gives them: the values of its table read
// from the test's own texts, the way main reads them from its environment.
#pragma once

#include <map>
#include <span>
#include <string>

#include "common/opcoes.h"

namespace estacao {

// Ends the test (an exception) when a text is one the program would refuse at start.
inline ValoresOpcoes opcoesDe(std::span<const Opcao> tabela, const std::map<std::string, std::string>& textos = {}) {
  return lerOpcoes(tabela, textos).value();
}

}  // namespace estacao
