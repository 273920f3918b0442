// Reading captured text (logs, replies).
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace estacao {

// How many times `trecho` occurs in `texto`, overlapping occurrences included.
inline std::size_t contar(const std::string& texto, const std::string& trecho) {
  std::size_t n = 0;
  for (std::size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

// The lines of a program's log without their "YYYY/MM/DD HH:MM:SS " prefix.
inline std::vector<std::string> mensagens(const std::string& log) {
  std::vector<std::string> ms;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) ms.push_back(l.size() > 20 ? l.substr(20) : l);
  return ms;
}

}  // namespace estacao
