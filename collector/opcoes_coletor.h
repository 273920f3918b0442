// The settings tables of the two collector programs (common/opcoes.h).
#pragma once

#include <span>

#include "common/opcoes.h"

namespace estacao {

std::span<const Opcao> opcoesCollector();       // `collector`
std::span<const Opcao> opcoesCollectorBasic();  // `collector-basic`

}  // namespace estacao
