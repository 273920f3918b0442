// Whole numbers typed by the operator (query parameters, text fields).
#pragma once

#include <optional>
#include <string_view>

namespace estacao {

// A decimal integer with an optional sign ("+" or "-") and nothing else,
// within the signed 32-bit range; nullopt otherwise (empty text included).
std::optional<int> lerInteiroDecimal(std::string_view texto);

}  // namespace estacao
