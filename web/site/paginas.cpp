/*
 * Reads base.html and a page file, checks both parse as Mustache, and renders the base once with
 * the page's text as the partial "pagina" and the flag "atual_<stem>" set. The result is kept as
 * finished HTML behind a shared pointer, so serving a page only copies that string into the reply.
 * compilarPaginas does this for each page in a fixed order, and the first failure ends the
 * process.
 */
#include "web/site/paginas.h"

#include <kainjow/mustache.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/log.h"
#include "web/http/resposta.h"

namespace estacao {

struct ModeloPagina {
  std::string html;
};

namespace {

// An unreadable file reads as "open <path>: <reason>", the reason in lower case.
Resultado<std::string> lerModelo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) {
    // When the stream leaves errno at zero, the reason falls back to the text for a missing file.
    std::string motivo = std::strerror(errno ? errno : ENOENT);
    // Only the first letter of the system's message is lowered, so the reason reads as the tail of
    // a sentence.
    if (!motivo.empty()) motivo[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(motivo[0])));
    return falha("open " + caminho + ": " + motivo);
  }
  std::stringstream ss;
  ss << f.rdbuf();
  // bad() after the copy catches an I/O error partway through an open file.
  if (f.bad()) return falha("read " + caminho + ": erro de leitura");
  return ss.str();
}

}  // namespace

ModelosPaginas compilarPaginas(const std::string& pasta) {
  const std::string base = pasta + "/base.html";
  ModelosPaginas p;
  p.dashboard = compilarPaginaOuEncerrar(base, pasta + "/dashboard.html");
  p.rede = compilarPaginaOuEncerrar(base, pasta + "/rede.html");
  p.amostras = compilarPaginaOuEncerrar(base, pasta + "/amostras.html");
  p.faixas = compilarPaginaOuEncerrar(base, pasta + "/faixas.html");
  p.config = compilarPaginaOuEncerrar(base, pasta + "/config.html");
  p.sistema = compilarPaginaOuEncerrar(base, pasta + "/sistema.html");
  p.ocorrencias = compilarPaginaOuEncerrar(base, pasta + "/ocorrencias.html");
  p.aovivo = compilarPaginaOuEncerrar(base, pasta + "/aovivo.html");
  p.relatorio = compilarPaginaOuEncerrar(base, pasta + "/relatorio.html");
  return p;
}

Resultado<std::shared_ptr<ModeloPagina>> compilarPagina(const std::string& base, const std::string& pagina) {
  auto textoBase = lerModelo(base);
  if (!textoBase) return std::unexpected(textoBase.error());
  auto textoPagina = lerModelo(pagina);
  if (!textoPagina) return std::unexpected(textoPagina.error());

  kainjow::mustache::mustache modeloBase(*textoBase);
  if (!modeloBase.is_valid()) return falha(base + ": " + modeloBase.error_message());
  kainjow::mustache::mustache modeloPagina(*textoPagina);
  if (!modeloPagina.is_valid()) return falha(pagina + ": " + modeloPagina.error_message());

  // The flag's name comes from the file's stem: "templates/dashboard.html" gives "dashboard", so
  // "atual_dashboard" is true while the set renders.
  std::string nome = std::filesystem::path(pagina).stem().string();
  kainjow::mustache::data dados;
  dados.set("atual_" + nome, true);
  std::string conteudo = *textoPagina;
  // The page's text is captured by copy, so the partial outlives this function's locals while the
  // base renders; its tags are rendered with the same data.
  dados.set("pagina", kainjow::mustache::partial([conteudo] { return conteudo; }));
  std::string html = modeloBase.render(dados);
  // Errors met while rendering, such as a problem inside the partial, show up only here, so
  // validity is checked again after render.
  if (!modeloBase.is_valid()) return falha(base + ": " + modeloBase.error_message());
  return std::make_shared<ModeloPagina>(ModeloPagina{std::move(html)});
}

std::shared_ptr<ModeloPagina> compilarPaginaOuEncerrar(const std::string& base, const std::string& pagina) {
  auto modelo = compilarPagina(base, pagina);
  // A failure logs the base, the page and the reason, then ends the process, so the dereference
  // below runs only on success.
  if (!modelo) fatalf("[TEMPLATES] Falha ao compilar {} + {}: {}", base, pagina, modelo.error().texto);
  return *modelo;
}

void renderizarPagina(const std::shared_ptr<ModeloPagina>& modelo, Resposta& res) {
  // A null set, for example a member of ModelosPaginas that was never compiled, is answered with
  // 500 rather than dereferenced.
  if (!modelo) {
    responderErroTexto(res, 500, "template: \"base\" não carregado");
    return;
  }
  res.status = 200;
  res.definirConteudo(modelo->html, "text/html; charset=utf-8");
}

}  // namespace estacao
