/*
 * Moves a lane between its JSON form and DocFaixa, and checks the values a lane must have before
 * it is saved.
 */
#include "web/configuracao/faixa_doc.h"

namespace estacao {

Json jsonFaixa(const DocFaixa& f) {
  Json j;
  j["numero_faixa"] = f.Faixa;
  j["esta_ativa"] = f.Ativa;
  j["distancia_laco_cm"] = f.Distancia;
  j["faixa_virtual"] = f.VirtualFx;
  j["sentido_fluxo"] = f.Sentido;
  return j;
}

bool lerFaixa(CorpoJSON& corpo, DocFaixa& f) {
  // The five keys are read in one chain, and the chain's valido() is the result.
  return corpo.inteiro("numero_faixa", f.Faixa)
      .inteiro("esta_ativa", f.Ativa)
      .inteiro("distancia_laco_cm", f.Distancia)
      .inteiro("faixa_virtual", f.VirtualFx)
      .inteiro("sentido_fluxo", f.Sentido)
      .valido();
}

std::optional<std::string> motivoFaixaInvalida(const DocFaixa& f, int faixasPlaca) {
  // Only the lane number and the loop distance are checked; the other three fields pass as given.
  // On a 4-lane board, lane 5 is refused with "use de 1 a 4".
  if (f.Faixa < 1 || f.Faixa > faixasPlaca) {
    return "Número de faixa inválido: use de 1 a " + std::to_string(faixasPlaca) + ".";
  }
  if (f.Distancia < kDistanciaMinimaCm || f.Distancia > kDistanciaMaximaCm) {
    return "Distância entre os laços inválida: use de " + std::to_string(kDistanciaMinimaCm) + " a " +
           std::to_string(kDistanciaMaximaCm) + " cm.";
  }
  return std::nullopt;
}

}  // namespace estacao
