/*
 * Computes nearest-rank speed percentiles in place, selecting each rank with nth_element instead
 * of fully sorting.
 */
#include "estacao/percentis.h"

#include <algorithm>
#include <cmath>

namespace estacao {

std::optional<int> percentil(std::vector<double>& v, int p) {
  if (v.empty() || p < 1 || p > 100) return std::nullopt;
  // Rank in integers, so that 85 % of 20 is exactly rank 17.
  const long long n = static_cast<long long>(v.size());
  // Ceiling of p·n/100 in integers: p = 85 and n = 20 give 1799/100 = 17.
  const long long posto = (static_cast<long long>(p) * n + 99) / 100;
  auto k = v.begin() + (posto - 1);
  // nth_element only partially orders the vector, which is why the caller's speeds come back
  // reordered.
  std::nth_element(v.begin(), k, v.end());
  return static_cast<int>(std::trunc(*k));
}

Percentis calcularPercentis(std::vector<double>& v) {
  Percentis r;
  for (size_t i = 0; i < kPercentis.size(); ++i) r[i] = percentil(v, kPercentis[i]);
  return r;
}

}  // namespace estacao
