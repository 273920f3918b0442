/*
 * Serves files from disk, either one file through servirArquivo or a whole tree through the
 * handler that servidorArquivos builds. The handler maps the request path under its mount onto the
 * root, redirects paths that are not canonical, and hands regular files to servirArquivo.
 * servirArquivo checks the file, answers If-Modified-Since with 304 through modificacaoOuResposta,
 * and otherwise reads the whole file into the reply body. The content type comes from the
 * extension or, failing that, from the file's first bytes. Each file-system error becomes a 403,
 * 404 or 500 through responderFalhaArquivo.
 */
#include "web/http/arquivos.h"

#include "web/http/url.h"

#include "common/texto_html.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "web/http/data_http.h"
#include "web/http/resposta.h"

namespace estacao {

namespace fs = std::filesystem;

std::string tipoPorExtensao(const fs::path& arquivo) {
  static const std::map<std::string, std::string> tipos = {
      {".css", "text/css; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
  };
  std::string ext = arquivo.extension().string();
  // The extension is lowercased first, so "A.PNG" and "a.png" get the same type; a name with no
  // extension yields "" and thus an empty result.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = tipos.find(ext);
  return it == tipos.end() ? std::string() : it->second;
}

namespace {

// Text when the first bytes hold no control characters other than blanks.
std::string tipoPorConteudo(std::string_view corpo) {
  // Only the first 512 bytes are checked, and an empty body counts as text.
  auto inicio = corpo.substr(0, 512);
  for (unsigned char c : inicio) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

Instante modificacao(const fs::path& p, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    ec = std::error_code(errno, std::generic_category());
    return {};
  }
  // The nanosecond part of st_mtim is kept here; naoModificado drops it only when comparing.
  return Instante{} + std::chrono::duration_cast<Instante::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                      std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

// True when the request's If-Modified-Since makes a 304 the answer.
bool naoModificado(const Requisicao& req, Instante modificado) {
  if (req.metodo != "GET" && req.metodo != "HEAD") return false;
  if (!req.temCabecalho("If-Modified-Since")) return false;
  auto desde = lerDataHTTP(req.cabecalho("If-Modified-Since"));
  // A modification time at or before the epoch never yields 304, nor does a date that none of the
  // accepted formats reads.
  if (!desde || modificado.time_since_epoch().count() <= 0) return false;
  // HTTP dates carry whole seconds, so the file time is floored first. A file changed at
  // 10:00:00.7 with If-Modified-Since 10:00:00 compares equal and gets 304; without the floor it
  // would always look newer.
  return std::chrono::floor<std::chrono::seconds>(modificado) <= *desde;
}

void responderNaoModificado(Resposta& res, Instante modificado) {
  res.status = 304;
  res.definirCabecalho("Last-Modified", textoDataHTTP(modificado));
}

void responderFalhaArquivo(Resposta& res, const std::error_code& ec) {
  if (ec == std::errc::permission_denied) {
    responderErroTexto(res, 403, "403 Forbidden");
  } else if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
             ec == std::errc::invalid_argument || ec == std::errc::filename_too_long) {
    responderErroTexto(res, 404, "404 page not found");
  } else {
    responderErroTexto(res, 500, "500 Internal Server Error");
  }
}

// The modification time of `caminho`; nullopt once a reply has been written
// instead (the failure to read it, or 304 when the client's copy is current).
std::optional<Instante> modificacaoOuResposta(const Requisicao& req, Resposta& res, const fs::path& caminho) {
  std::error_code ec;
  Instante modificado = modificacao(caminho, ec);
  if (ec) {
    responderFalhaArquivo(res, ec);
    return std::nullopt;
  }
  if (naoModificado(req, modificado)) {
    responderNaoModificado(res, modificado);
    return std::nullopt;
  }
  return modificado;
}

}  // namespace

void servirArquivo(const Requisicao& req, Resposta& res, const fs::path& arquivo) {
  std::error_code ec;
  auto estado = fs::status(arquivo, ec);
  // A directory is reported as a missing file, so this function never tries to read one.
  if (ec || !fs::exists(estado) || fs::is_directory(estado)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    responderFalhaArquivo(res, ec);
    return;
  }
  auto modificado = modificacaoOuResposta(req, res, arquivo);
  if (!modificado) return;
  std::ifstream f(arquivo, std::ios::binary);
  if (!f) {
    // errno may be zero after a failed open; permission denied, and so 403, is assumed then.
    responderFalhaArquivo(res, std::error_code(errno ? errno : EACCES, std::generic_category()));
    return;
  }
  std::stringstream ss;
  // The whole file is held in memory at once, so each request costs the file's full size.
  ss << f.rdbuf();
  std::string corpo = ss.str();
  std::string tipo = tipoPorExtensao(arquivo);
  if (tipo.empty()) tipo = tipoPorConteudo(corpo);
  res.definirCabecalho("Last-Modified", textoDataHTTP(*modificado));
  // The status is left for the server to choose (200, or 206 for a Range request).
  res.definirConteudo(std::move(corpo), tipo);
}

Tratador servidorArquivos(fs::path raiz, std::string prefixo) {
  return [raiz = std::move(raiz), prefixo = std::move(prefixo)](const Requisicao& req, Resposta& res) {
    // "/static/css/a.css" -> "/css/a.css"; the mount itself -> "/".
    std::string caminho = req.caminho.substr(prefixo.size() - 1);
    if (caminho.empty()) caminho = "/";
    // base is the prefix without its final "/", for example "/static", and each redirect below
    // appends the canonical path to it.
    std::string base = prefixo.substr(0, prefixo.size() - 1);
    const std::string sufixoIndice = "/index.html";
    if (caminho.size() >= sufixoIndice.size() &&
        caminho.compare(caminho.size() - sufixoIndice.size(), sufixoIndice.size(), sufixoIndice) == 0) {
      responderRedirecionamento(
          res, codificarCaminhoURL(base + caminho.substr(0, caminho.size() - sufixoIndice.size() + 1)) + req.consulta(), 301);
      return;
    }
    // A NUL byte cannot be part of a file name, so such a path is refused before it reaches the
    // file system.
    if (caminho.find('\0') != std::string::npos) {
      responderErroTexto(res, 404, "404 page not found");
      return;
    }
    // relative_path drops the leading "/"; appending an absolute path would replace raiz instead
    // of extending it.
    fs::path alvo = raiz / fs::path(caminho).relative_path();
    std::error_code ec;
    auto estado = fs::status(alvo, ec);
    if (ec || !fs::exists(estado)) {
      if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
      responderFalhaArquivo(res, ec);
      return;
    }
    // caminho is never empty at this point, so back() is defined.
    bool barraFinal = caminho.back() == '/';
    if (fs::is_directory(estado)) {
      if (!barraFinal) {
        responderRedirecionamento(res, codificarCaminhoURL(base + caminho + "/") + req.consulta(), 301);
        return;
      }
      fs::path indice = alvo / "index.html";
      std::error_code ecIndice;
      if (fs::is_regular_file(indice, ecIndice)) {
        servirArquivo(req, res, indice);
        return;
      }
      // No listing: what the tree holds is shown only by the pages that use it.
      responderErroTexto(res, 404, "404 page not found");
      return;
    }
    if (barraFinal) {
      // For example, "/static/a.css/" redirects to "/static/a.css".
      responderRedirecionamento(res, codificarCaminhoURL(base + caminho.substr(0, caminho.size() - 1)) + req.consulta(), 301);
      return;
    }
    servirArquivo(req, res, alvo);
  };
}

}  // namespace estacao
