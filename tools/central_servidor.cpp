#include "tools/central_servidor.h"

namespace estacao {

void configurarCentral(httplib::Server& servidor, RegistroCentral& registro, std::string chave) {
  servidor.Post(R"(/.*)", [&registro, chave](const httplib::Request& req, httplib::Response& res) {
    auto tipo = tipoDoCaminho(req.path);
    // Unknown paths get 404 before the key is checked, so they never count as refusals in the
    // registry.
    if (!tipo) {
      res.status = 404;
      res.set_content("caminho desconhecido\n", "text/plain; charset=utf-8");
      return;
    }
    if (req.get_header_value("X-API-Key") != chave) {
      registro.registrarRecusa();
      res.status = 401;
      res.set_content("chave de API inválida\n", "text/plain; charset=utf-8");
      return;
    }
    // The registry decides what it accepts; its error text is returned with 400, and only accepted
    // posts get the JSON ok reply.
    if (auto r = registro.registrar(*tipo, req.path, req.body); !r) {
      res.status = 400;
      res.set_content(r.error().texto + "\n", "text/plain; charset=utf-8");
      return;
    }
    res.status = 200;
    res.set_content("{\"ok\":true}", "application/json");
  });
  servidor.Get("/resumo", [&registro](const httplib::Request&, httplib::Response& res) {
    res.set_content(textoJSON(registro.resumo()) + "\n", "application/json");
  });
  servidor.Get("/", [&registro](const httplib::Request&, httplib::Response& res) {
    res.set_content(registro.paginaHTML(), "text/html; charset=utf-8");
  });
}

}  // namespace estacao
