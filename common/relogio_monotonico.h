// The steady clock seam: where durations are measured. Never the wall clock,
// so a time step (NTP at boot on a board without a real-time clock) cannot
// stretch or shrink them. The real steady clock by default; tests install
// their own.
#pragma once

#include <chrono>

namespace estacao {

using InstanteMonotonico = std::chrono::steady_clock::time_point;

class RelogioMonotonico {
 public:
  virtual ~RelogioMonotonico() = default;
  virtual InstanteMonotonico agora() const = 0;
};

// std::chrono::steady_clock.
const RelogioMonotonico& relogioMonotonicoSistema();

// A steady clock that only moves when told to (for tests).
class RelogioMonotonicoManual : public RelogioMonotonico {
 public:
  explicit RelogioMonotonicoManual(InstanteMonotonico inicio = {}) : t_(inicio) {}
  InstanteMonotonico agora() const override { return t_; }
  void avancar(std::chrono::steady_clock::duration d) { t_ += d; }

 private:
  InstanteMonotonico t_{};
};

}  // namespace estacao
