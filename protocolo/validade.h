// Which passages the station stores: the collectors apply this rule to every
// passage frame, and the simulator uses it to know what will be counted.
#pragma once

#include "protocolo/quadro.h"

namespace estacao {

// True when the lane is at most kFaixasPlaca (lane 0 included) and both times are non-zero.
bool passagemValida(const LeituraTrafego& p);

}  // namespace estacao
