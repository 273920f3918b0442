// Page templates: each page is "templates/base.html" composed with the page's
// own file, parsed once at start (a missing or broken file ends the process).
//
// base.html is the layout, the template rendered as "base"; it draws the page
// file in through the partial {{>pagina}}. While rendering, the flag
// "atual_<page>" (e.g. atual_dashboard, from the page file's name) is true, so
// the layout can mark the current page and title it. Pages receive no other
// data, so each set is rendered once, when it is parsed, and served as is.
#pragma once

#include "web/http/http.h"

#include <memory>
#include <string>

#include "common/erro.h"

namespace estacao {

struct ModeloPagina;  // one parsed template set (opaque)

// The site's pages, one rendered set each.
struct ModelosPaginas {
  std::shared_ptr<ModeloPagina> dashboard, rede, amostras, faixas, config, sistema;
  std::shared_ptr<ModeloPagina> ocorrencias;
  std::shared_ptr<ModeloPagina> aovivo;
  std::shared_ptr<ModeloPagina> relatorio;
};

// Every page of the folder `pasta` ("templates"), composed with its
// "base.html", in the order dashboard, rede, amostras, faixas, config,
// sistema, ocorrencias, aovivo, relatorio; the first that fails ends the process as compilarPaginaOuEncerrar does.
ModelosPaginas compilarPaginas(const std::string& pasta);

// Parses base + page into one set and renders it; on failure (a file missing
// or unreadable, a syntax error, a rendering error) logs
// "[TEMPLATES] Falha ao compilar %s + %s: %v" and exits with status 1.
std::shared_ptr<ModeloPagina> compilarPaginaOuEncerrar(const std::string& base, const std::string& pagina);

// The same, returning the error's text instead of ending the process.
Resultado<std::shared_ptr<ModeloPagina>> compilarPagina(const std::string& base, const std::string& pagina);

// Writes the page: "text/html; charset=utf-8" and the rendered set; a set that
// is missing gives status 500 with the error's text.
void renderizarPagina(const std::shared_ptr<ModeloPagina>& modelo, Resposta& res);

}  // namespace estacao
