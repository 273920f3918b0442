// An orderly end on SIGTERM and SIGINT (systemctl stop, Ctrl-C): the signal is
// handed to a task of its own, which runs the end the program chose.
#pragma once

#include <functional>

// Installs the handlers and starts the task; `aoReceber` runs once, on that
// task, with the signal's name ("SIGTERM" or "SIGINT"). Call once.
void instalarEncerramento(std::function<void(const char* sinal)> aoReceber);
