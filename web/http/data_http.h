// HTTP dates ("Wed, 16 Dec 2026 23:00:00 GMT"), as cookies' Expires and the
// file server's Last-Modified and If-Modified-Since carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/tempo.h"

namespace estacao {

// The instant in UTC, to the second (a fraction is dropped).
std::string textoDataHTTP(Instante t);

// Reads the three forms HTTP allows (RFC 1123, RFC 850, asctime), all in GMT.
std::optional<Instante> lerDataHTTP(std::string_view texto);

}  // namespace estacao
