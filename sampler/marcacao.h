// Marking passages by id with bulk updates.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "common/banco.h"

namespace estacao {

// Most ids bound in one statement; far below the server's placeholder limit,
// so windows of any size settle.
inline constexpr size_t kMaxIdsPorComando = 2000;

// Runs `prefixo` + "?,?,...,?" + ")" over the ids, in their order, split into
// statements of at most `kMaxIdsPorComando` ids. Every part is tried; the first
// failure is returned. No ids: nothing is run.
Resultado<> marcarEmLote(ExecutorSql& banco, std::string_view prefixo, std::span<const long long> ids);

}  // namespace estacao
