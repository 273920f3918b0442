// Durations as the request log prints them: the largest unit that keeps the
// integer part non-zero, the fraction without trailing zeros ("850ns",
// "12.5µs", "1.2345ms", "2.5s", "1m2.5s", "1h0m0s"; zero is "0s").
#pragma once

#include <chrono>
#include <string>

namespace estacao {

std::string textoDuracao(std::chrono::nanoseconds duracao);

}  // namespace estacao
