// The uploader's settings table (common/opcoes.h).
#pragma once

#include <span>

#include "common/opcoes.h"

namespace estacao {

std::span<const Opcao> opcoesUploader();

}  // namespace estacao
