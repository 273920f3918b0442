/*
 * Turns loop timings into speed and length, then folds each passage into per-lane counters.
 * contarPassagem measures a passage with its lane's loop distance, picks its length cell and speed
 * band, and adds to the lane record's sums and count. calcularMedias is called afterwards to turn
 * those sums into integer means. Passages without a positive travel time are listed aside rather
 * than counted.
 */
#include "estacao/classificacao.h"

#include <cmath>
#include <limits>

namespace estacao {

namespace {
// Truncation toward zero into 32 bits; out-of-range values saturate instead of
// being undefined.
int truncarInt32(double x) {
  constexpr double kMin = std::numeric_limits<int>::min();
  constexpr double kMax = std::numeric_limits<int>::max();
  if (std::isnan(x)) return 0;
  // Both int limits are exactly representable as doubles, so these comparisons clamp precisely
  // before the cast.
  if (x <= kMin) return std::numeric_limits<int>::min();
  if (x >= kMax) return std::numeric_limits<int>::max();
  return static_cast<int>(x);
}
}  // namespace

double distanciaDaFaixa(const Distancias& distancias, int numeroFaixa) {
  // A configured distance of 0 is treated like a missing lane, so it never becomes a zero
  // numerator.
  if (auto it = distancias.find(numeroFaixa); it != distancias.end() && it->second != 0) {
    return static_cast<double>(it->second);
  }
  return kDistanciaPadraoCm;
}

Medida medirPassagem(double distanciaCm, int tempoVelocidadeMs, int tempoOcupacaoMs) {
  // Distance in metres over time in seconds: 400 cm and 160 ms give about 25 m/s (90 km/h); 200 ms
  // of occupancy then gives about 5 m, i.e. 500 cm.
  double v = (distanciaCm / 100.0) / (static_cast<double>(tempoVelocidadeMs) / 1000.0);  // m/s
  double comprimentoM = v * (static_cast<double>(tempoOcupacaoMs) / 1000.0);
  return Medida{3.6 * v, 100.0 * comprimentoM};
}

int celulaCategoria(double comprimentoCm, const std::vector<Categoria>& categorias) {
  // Compared as doubles: the same result as the 32-bit truncation for every
  // length in range, and defined for any length.
  double lc = std::trunc(comprimentoCm);
  for (size_t i = 0; i < categorias.size(); ++i) {
    const Categoria& c = categorias[i];
    if (static_cast<double>(c.CompMinCm) < lc && lc <= static_cast<double>(c.CompMaxCm)) {
      // A matching category at position 10 or later is folded into the last cell, so the index
      // stays within 0 to 9.
      return i < kCelulas ? static_cast<int>(i) : kCelulas - 1;
    }
  }
  return kCelulas - 1;
}

int faixaVelocidade(double v) {
  // Each band is half-open at the top: 59.99 falls in band 1 and 60.0 in band 2.
  if (v < 40) return 0;
  if (v < 60) return 1;
  if (v < 80) return 2;
  if (v < 100) return 3;
  if (v < 120) return 4;
  if (v < 140) return 5;
  return 6;
}

void contarPassagem(Apuracao& apuracao, const Passagem& p, const Distancias& distancias,
                    const std::vector<Categoria>& categorias) {
  // A zero travel time would divide by zero in medirPassagem, and a negative one would give a
  // negative speed.
  if (p.tempoVelocidadeMs <= 0) {
    apuracao.semVelocidade.push_back(p.id);
    return;
  }
  Medida m = medirPassagem(distanciaDaFaixa(distancias, p.numeroFaixa), p.tempoVelocidadeMs, p.tempoOcupacaoMs);
  // try_emplace creates an empty record only at the lane's first counted passage; its lane number
  // is set just then.
  auto [it, nova] = apuracao.faixas.try_emplace(p.numeroFaixa);
  RegistroFaixa& r = it->second;
  if (nova) r.IDFaixa = p.numeroFaixa;
  // celulaCategoria always returns 0 to 9 and faixaVelocidade 0 to 6, so both indexes stay within
  // the arrays.
  r.Categorias[celulaCategoria(m.comprimento, categorias)] += 1;
  r.Velocidades[faixaVelocidade(m.velocidade)] += 1;
  r.somaVelocidade += m.velocidade;
  r.somaComprimento += m.comprimento;
  r.quantidade += 1;
  apuracao.ids.push_back(p.id);
}

void calcularMedias(RegistroFaixa& r, int minutos) {
  if (r.quantidade > 0) {
    // Truncation toward zero: a mean of 87.9 km/h is stored as 87.
    r.VelocidadeMedia = truncarInt32(r.somaVelocidade / r.quantidade);
    r.ComprimentoMedio = truncarInt32(r.somaComprimento / r.quantidade);
  }
  // Integer division: 47 passages in a 15-minute window give 3; a window of 0 minutes or less
  // gives 0.
  r.GapMedio = minutos > 0 ? r.quantidade / minutos : 0;
  r.OcupacaoMedia = 0;
}

}  // namespace estacao
