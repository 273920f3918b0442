#include "collector/vigia.h"

#include <thread>

#include "collector/gpio.h"

bool falhaSerialDetectada(InstanteMonotonico ultimoDado, InstanteMonotonico agora) {
  return agora - ultimoDado > kLimiteSilencio;
}

void vigiarFalhaSerial(const UltimoDado& ultimo, std::chrono::milliseconds intervalo) {
  for (;;) {
    std::this_thread::sleep_for(intervalo);
    if (falhaSerialDetectada(ultimo.ler(), std::chrono::steady_clock::now())) escreverGPIO(kPinoLedFalhaSerial, "0");
  }
}
