// The two indicator LEDs on the board's sysfs GPIO pins. On both pins "1" is
// the resting level and "0" the signalling one. Every write replaces the whole
// file (created with mode 0644 when absent); write errors are ignored, so a
// board without these files simply runs without LEDs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace estacao {

inline constexpr const char* kPinoLedDados = "193";
inline constexpr const char* kPinoLedFalhaSerial = "194";
inline constexpr std::chrono::milliseconds kDuracaoPulsoLed{30};
inline constexpr std::chrono::milliseconds kEsperaExportacao{100};

// One pin: the sysfs GPIO directory it lives under (the setting GPIO_ROOT)
// and its number.
struct PinoGpio {
  std::string raiz;
  std::string numero;
};

// Prepares a pin as an output at "1": when its directory gpio<pin> is absent,
// writes the pin number to "export" and waits 100 ms (no export when the
// directory exists or cannot be checked for another reason); then "out" to its
// direction file and "1" to its value file.
void iniciarGPIO(const PinoGpio& pino);

// Writes `valor` to the pin's value file.
void escreverGPIO(const PinoGpio& pino, const std::string& valor);

// Pulses one pin to "0" and back to "1" after `duracao`, on a task of its own.
// A pulse asked for while one is running extends it: the pin returns to "1"
// `duracao` after the last request, so a burst of frames keeps one task busy
// instead of one task per frame.
class PulsadorLed {
 public:
  explicit PulsadorLed(PinoGpio pino, std::chrono::milliseconds duracao = kDuracaoPulsoLed);
  ~PulsadorLed();
  PulsadorLed(const PulsadorLed&) = delete;
  PulsadorLed& operator=(const PulsadorLed&) = delete;

  // Returns at once.
  void pulsar();

 private:
  void executar();

  PinoGpio pino_;
  std::chrono::milliseconds duracao_;
  std::mutex trava_;
  std::condition_variable sinal_;
  bool pedido_ = false;
  std::chrono::steady_clock::time_point fim_{};
  bool parar_ = false;
  std::thread tarefa_;
};

}  // namespace estacao
