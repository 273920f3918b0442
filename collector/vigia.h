// The serial watchdog: the serial-fault LED goes to "0" while the base board
// has been silent for too long. It never writes "1"; only the read loop
// clears the indication when data arrives.
#pragma once

#include <atomic>
#include <chrono>

#include "common/tempo.h"

inline constexpr std::chrono::seconds kIntervaloVigia{5};
inline constexpr std::chrono::seconds kLimiteSilencio{30};

// The time of the most recent read that delivered bytes; written by the read
// loop, read by the watchdog.
class UltimoDado {
 public:
  explicit UltimoDado(Instante inicio) : t_(inicio.time_since_epoch().count()) {}
  void registrar(Instante t) { t_.store(t.time_since_epoch().count(), std::memory_order_relaxed); }
  Instante ler() const { return Instante(Instante::duration(t_.load(std::memory_order_relaxed))); }

 private:
  std::atomic<Instante::rep> t_;
};

// True when strictly more than 30 s have passed since the last data.
bool falhaSerialDetectada(Instante ultimoDado, Instante agora);

// Forever: wait `intervalo`, then write "0" to the serial-fault LED if the
// rule above holds at that moment.
[[noreturn]] void vigiarFalhaSerial(const UltimoDado& ultimo, std::chrono::milliseconds intervalo = kIntervaloVigia);
