// The site's file server: static files and the login page, read from disk at
// every request.
//
// Content type by extension (a few sniffed bytes otherwise), Last-Modified
// from the file's modification time, and If-Modified-Since on GET and HEAD
// answered with 304. A missing file gives 404 "404 page not found", an
// unreadable one 403 "403 Forbidden".
#pragma once

#include "web/http/http.h"

#include <filesystem>
#include <string>

namespace estacao {

// Serves one file.
void servirArquivo(const Requisicao& req, Resposta& res, const std::filesystem::path& arquivo);

// A handler for the tree under `raiz`, mounted at `prefixo` (ending in "/",
// e.g. "/static/"): the request path minus the prefix names the file. A
// directory is served by its index.html or, without one, answered 404 (never
// listed); a
// directory asked for without its final "/" (and a file asked for with one)
// is redirected (301) to the canonical path, and so is ".../index.html" to its
// directory. The request path must already be clean (no "." or ".." parts).
Tratador servidorArquivos(std::filesystem::path raiz, std::string prefixo);

// The content type for a file name by its extension; empty when unknown.
std::string tipoPorExtensao(const std::filesystem::path& arquivo);

}  // namespace estacao
