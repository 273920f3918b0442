// An orderly end on SIGTERM and SIGINT (systemctl stop, Ctrl-C): the signal is
// handed to a task of its own, which runs the end the program chose.
#pragma once

#include <functional>

namespace estacao {

// Installs the handlers and starts the task; `aoReceber` runs once, on that
// task, with the signal's name ("SIGTERM" or "SIGINT"). Call once, from the
// thread that reads the serial line, after the writer's task has started:
// that thread and the tasks it starts from then on block both signals, so the
// handler runs on a task started before.
void instalarEncerramento(std::function<void(const char* sinal)> aoReceber);

}  // namespace estacao
