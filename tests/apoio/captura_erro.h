// This process's own standard error, for tests of code that logs in-process.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "tests/apoio/processo.h"

namespace estacao {

// Redirects file descriptor 2 to a file while the object lives, and puts the
// previous standard error back when it goes.
class CapturaErro {
 public:
  CapturaErro();
  ~CapturaErro();
  CapturaErro(const CapturaErro&) = delete;
  CapturaErro& operator=(const CapturaErro&) = delete;

  // Everything written to standard error so far.
  std::string texto() const;
  // How many times `trecho` occurs in texto().
  std::size_t contar(const std::string& trecho) const;

 private:
  DiretorioTemporario dir_;
  std::filesystem::path arquivo_;
  int salvo_;
};

}  // namespace estacao
