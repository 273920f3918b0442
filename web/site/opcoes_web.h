// The site's settings table (common/opcoes.h).
#pragma once

#include <span>

#include "common/opcoes.h"

namespace estacao {

std::span<const Opcao> opcoesWeb();

}  // namespace estacao
