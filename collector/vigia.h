// The serial watchdog: the serial-fault LED goes to "0" while the base board
// has been silent for too long. It never writes "1"; only the read loop
// clears the indication when data arrives. Silence is measured on the
// monotonic clock, so a wall-clock step (NTP at boot on a board without a
// real-time clock) neither fires it nor hides a real silence.
#pragma once

#include <atomic>
#include <chrono>

#include "collector/gpio.h"
#include "common/relogio_monotonico.h"

namespace estacao {

inline constexpr std::chrono::seconds kIntervaloVigia{5};
inline constexpr std::chrono::seconds kLimiteSilencio{30};

// The time of the most recent read that delivered bytes; written by the read
// loop, read by the watchdog.
class UltimoDado {
 public:
  explicit UltimoDado(InstanteMonotonico inicio) : t_(inicio.time_since_epoch().count()) {}
  void registrar(InstanteMonotonico t) { t_.store(t.time_since_epoch().count(), std::memory_order_relaxed); }
  InstanteMonotonico ler() const {
    return InstanteMonotonico(InstanteMonotonico::duration(t_.load(std::memory_order_relaxed)));
  }

 private:
  std::atomic<InstanteMonotonico::rep> t_;
};

// True when strictly more than 30 s have passed since the last data.
bool falhaSerialDetectada(InstanteMonotonico ultimoDado, InstanteMonotonico agora);

// Forever: wait `intervalo`, then write "0" to the serial-fault LED `led` if
// the rule above holds at that moment on `relogio`.
[[noreturn]] void vigiarFalhaSerial(const UltimoDado& ultimo, const PinoGpio& led,
                                    std::chrono::milliseconds intervalo = kIntervaloVigia,
                                    const RelogioMonotonico& relogio = relogioMonotonicoSistema());

}  // namespace estacao
