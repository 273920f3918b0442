// A scoped time-zone override for tests that run code in a chosen zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace estacao {

// Sets TZ to `zona` while the object lives, then restores the previous value
// (or unsets TZ when there was none); tzset() runs on both sides.
class ComZona {
 public:
  explicit ComZona(const char* zona) {
    if (const char* antes = std::getenv("TZ")) anterior_ = antes, tinha_ = true;
    setenv("TZ", zona, 1);
    tzset();
  }
  ~ComZona() {
    if (tinha_) setenv("TZ", anterior_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ComZona(const ComZona&) = delete;
  ComZona& operator=(const ComZona&) = delete;

 private:
  std::string anterior_;
  bool tinha_ = false;
};

}  // namespace estacao
