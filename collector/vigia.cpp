/*
 * Watches the serial link in an endless loop. Every `intervalo`, if the monotonic time since the
 * last byte exceeds kLimiteSilencio, it writes "0" to the LED pin.
 */
#include "collector/vigia.h"

#include <thread>

namespace estacao {

bool falhaSerialDetectada(InstanteMonotonico ultimoDado, InstanteMonotonico agora) {
  // Strictly greater, so a silence of exactly the limit is not yet a failure.
  return agora - ultimoDado > kLimiteSilencio;
}

void vigiarFalhaSerial(const UltimoDado& ultimo, const PinoGpio& led, std::chrono::milliseconds intervalo,
                       const RelogioMonotonico& relogio) {
  for (;;) {
    std::this_thread::sleep_for(intervalo);
    if (falhaSerialDetectada(ultimo.ler(), relogio.agora())) escreverGPIO(led, "0");
  }
}

}  // namespace estacao
