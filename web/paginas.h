// Page templates: each page is "templates/base.html" composed with the page's
// own file, parsed once at start (a missing or broken file ends the process).
#pragma once

#include <httplib.h>

#include <memory>
#include <string>

struct ModeloPagina;  // one parsed template set (opaque)

struct PageTemplate {
  std::shared_ptr<ModeloPagina> Dashboard, Rede, Amostras, Faixas, Config, Sistema;
};

// The process-wide template sets, filled by main before the database is opened.
PageTemplate& paginas();

// Parses base + page into one set; on failure logs
// "[TEMPLATES] Falha ao compilar %s + %s: %v" and exits with status 1.
std::shared_ptr<ModeloPagina> mustParse(const std::string& base, const std::string& pagina);

// Writes the page: "text/html; charset=utf-8", the template named "base"
// rendered with no data; a rendering failure gives 500 with its text.
void renderizarPagina(const std::shared_ptr<ModeloPagina>& modelo, httplib::Response& res);
