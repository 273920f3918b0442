// Client of the central telemetry API: resolves the server's base address and
// posts bodies with the station's API key. It keeps no state between calls,
// never retries and logs nothing; every outcome goes back to the caller.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/erro.h"
#include "common/json_texto.h"
#include "uploader/contexto.h"

namespace estacao {

// Base address used when neither the database nor API_URL names a server. A
// placeholder: stations name their server in `networks` or in API_URL.
// API_URL_PADRAO, when set and not blank, replaces it.
inline constexpr const char* kURLAPIPadrao = "http://central.invalid/api/telemetria";

// Overall limit of one request: connecting, sending, waiting and reading.
inline constexpr std::chrono::milliseconds kLimiteRequisicao{15000};

// The base address, resolved anew on every call: `cdn_central` of the lowest
// `networks` row when it is not blank (taken as stored), else the context's
// API_URL when not blank, else its API_URL_PADRAO when not blank, else the
// built-in default; "http://" is put in front of a value that
// does not begin with "http". Never fails.
std::string obterAPIURL(const ContextoUploader& ctx);

// Posts `corpo` unchanged to base address + `caminho` (no slash added or
// removed) with "Content-Type: application/json" and "X-API-Key" (the
// context's API_KEY, sent even when empty). Success only on status 200 or 201. Other statuses fail with
// "API retornou erro <code>: <body>"; transport failures and time-outs fail
// with the transport's error (Erro::tipo is then TipoErro::transporte and Erro::codigo the libcurl code).
// `statusHTTP`, when given, receives the reply's status (0 when none came).
Resultado<> postarBrutoAPI(const ContextoUploader& ctx, std::string_view caminho, std::string_view corpo,
                           long* statusHTTP = nullptr);

// Encodes `corpo` as compact JSON (textoJSON) and posts it with postarBrutoAPI.
Resultado<> postarAPI(const ContextoUploader& ctx, std::string_view caminho, const Json& corpo,
                      long* statusHTTP = nullptr);

// Test seam: replaces the overall request limit (kLimiteRequisicao).
void definirLimiteRequisicao(std::chrono::milliseconds limite);

}  // namespace estacao
