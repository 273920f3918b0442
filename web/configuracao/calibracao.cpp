/*
 * Works out the loop distance each test passage implies from a known speed or length, and suggests
 * their median. It then measures every passage again with both the current distance and the
 * suggested one, so the effect can be compared.
 */
#include "web/configuracao/calibracao.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace estacao {

Resultado<Calibracao> calibrarDistancia(const ReferenciaCalibracao& ref, std::span<const PassagemCalibracao> passagens,
                                        double distanciaAtualCm) {
  const bool porVelocidade = ref.velocidadeKmh > 0, porComprimento = ref.comprimentoCm > 0;
  // Requiring the two flags to differ rejects both zero and both positive.
  if (ref.velocidadeKmh < 0 || ref.comprimentoCm < 0 || porVelocidade == porComprimento) {
    return falha("Informe a velocidade (km/h) ou o comprimento (cm) do veículo de teste, um dos dois, maior que zero.");
  }
  if (passagens.empty()) return falha("Escolha ao menos uma passagem do veículo de teste.");

  Calibracao c;
  std::vector<double> distancias;
  for (const PassagemCalibracao& p : passagens) {
    if (p.tempoVelocidadeMs <= 0) {
      return falha("A passagem " + std::to_string(p.id) + " não tem tempo entre os laços: escolha outra.");
    }
    double d = 0;
    if (porVelocidade) {
      // 60 km/h over a 120 ms travel time gives 60 × 120 ÷ 36 = 200 cm.
      d = static_cast<double>(ref.velocidadeKmh) * p.tempoVelocidadeMs / 36.0;
    } else {
      if (p.tempoOcupacaoMs <= 0) {
        return falha("A passagem " + std::to_string(p.id) + " não tem tempo de ocupação: escolha outra.");
      }
      d = static_cast<double>(ref.comprimentoCm) * p.tempoVelocidadeMs / p.tempoOcupacaoMs;
    }
    distancias.push_back(d);
    c.passagens.push_back({p.id, d, medirPassagem(distanciaAtualCm, p.tempoVelocidadeMs, p.tempoOcupacaoMs), {}});
  }

  std::vector<double> ordenadas = distancias;
  std::sort(ordenadas.begin(), ordenadas.end());
  size_t n = ordenadas.size();
  // With an even count the middle two are averaged: 190, 200, 210 and 230 give 205.
  double mediana = n % 2 ? ordenadas[n / 2] : (ordenadas[n / 2 - 1] + ordenadas[n / 2]) / 2;
  c.distanciaSugeridaCm = static_cast<int>(std::lround(mediana));
  // 190, 200 and 215 give a 200 cm suggestion and a spread of 25 ÷ 200 = 12.5 %. A suggestion of 0
  // leaves the spread at 0.
  if (c.distanciaSugeridaCm > 0) c.dispersaoPct = (ordenadas.back() - ordenadas.front()) / c.distanciaSugeridaCm * 100.0;
  for (size_t i = 0; i < passagens.size(); ++i) {
    c.passagens[i].sugerida =
        medirPassagem(c.distanciaSugeridaCm, passagens[i].tempoVelocidadeMs, passagens[i].tempoOcupacaoMs);
  }
  return c;
}

}  // namespace estacao
