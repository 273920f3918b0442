// The settings table of both sample generators, `sampler` and `amostra`
// (common/opcoes.h).
#pragma once

#include <span>

#include "common/opcoes.h"

namespace estacao {

std::span<const Opcao> opcoesAmostrador();

}  // namespace estacao
