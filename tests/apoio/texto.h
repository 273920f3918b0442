// Counting in captured text (logs, replies).
#pragma once

#include <cstddef>
#include <string>

// How many times `trecho` occurs in `texto`, overlapping occurrences included.
inline std::size_t contar(const std::string& texto, const std::string& trecho) {
  std::size_t n = 0;
  for (std::size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}
