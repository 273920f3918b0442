// Speed percentiles as the site and the reports give them.
//
// Definition (nearest rank): the p-th percentile of n speeds is the speed at
// rank ⌈p × n / 100⌉ of the speeds in ascending order (ranks from 1), that
// is the smallest speed with at least p % of the vehicles at or below it. It
// is always a measured speed (no interpolation) and is truncated to whole
// km/h toward zero, like a sample's mean speed. No speeds, no percentile.
#pragma once

#include <array>
#include <optional>
#include <vector>

namespace estacao {

// The percentiles the site shows: 15th, 50th (median), 85th and 95th.
inline constexpr std::array<int, 4> kPercentis{15, 50, 85, 95};
using Percentis = std::array<std::optional<int>, kPercentis.size()>;

// The p-th percentile (1 <= p <= 100) of `velocidades`; reorders them.
std::optional<int> percentil(std::vector<double>& velocidades, int p);

// kPercentis of `velocidades`; reorders them.
Percentis calcularPercentis(std::vector<double>& velocidades);

}  // namespace estacao
