// One lane as the lanes APIs exchange it (the five columns of
// faixas_configuracao), and the rules a saved lane must meet.
#pragma once

#include <optional>
#include <string>

#include "web/http/json_entrada.h"
#include "web/http/resposta.h"

namespace estacao {

struct DocFaixa {
  int Faixa = 0;
  int Ativa = 0;
  int Distancia = 0;
  int VirtualFx = 0;
  int Sentido = 0;
};

// Loop distances a cabinet can have, in cm.
inline constexpr int kDistanciaMinimaCm = 50;
inline constexpr int kDistanciaMaximaCm = 1500;

// The five keys in column order, integer values.
Json jsonFaixa(const DocFaixa& f);

// Reads the five fields of `corpo` into `f`; false when one is wrongly typed.
bool lerFaixa(CorpoJSON& corpo, DocFaixa& f);

// Why `f` cannot be saved on a station whose board counts `faixasPlaca`
// lanes (a lane outside 1 to faixasPlaca, or a loop distance no cabinet has,
// would make every speed of that lane wrong), or nullopt when it can.
std::optional<std::string> motivoFaixaInvalida(const DocFaixa& f, int faixasPlaca);

}  // namespace estacao
