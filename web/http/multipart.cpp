/*
 * Splits multipart/form-data bodies. The boundary comes from the Content-Type parameter, and the
 * body is scanned from one "--boundary" to the next "\r\n--boundary". Each part's header lines
 * give its name, file name and type. Content is copied exactly, from after the blank line that
 * ends the headers to the CRLF before the next delimiter. Parsing stops quietly at the first
 * framing break and keeps the parts already read.
 */
#include "web/http/multipart.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace estacao {

namespace {

std::string minusculas(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
  return r;
}

std::string_view aparar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of parameter `nome` in a header value ("form-data; name=\"a\"").
std::optional<std::string> parametro(std::string_view valor, std::string_view nome) {
  // Splits at every ';' and returns the first parameter whose lower-cased key equals nome, so nome
  // must be given in lower case.
  while (!valor.empty()) {
    size_t fim = valor.find(';');
    std::string_view par = aparar(valor.substr(0, fim));
    valor = fim == std::string_view::npos ? std::string_view{} : valor.substr(fim + 1);
    size_t igual = par.find('=');
    // The whole key is compared, so looking for "name" does not match "filename".
    if (igual == std::string_view::npos || minusculas(aparar(par.substr(0, igual))) != nome) continue;
    std::string_view v = aparar(par.substr(igual + 1));
    // Quotes are removed only when they sit at both ends; nothing inside is unescaped.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return std::nullopt;
}

}  // namespace

bool ehMultipart(std::string_view tipoConteudo) {
  // Only the media type before any ';' is compared, trimmed and lower-cased.
  return minusculas(aparar(tipoConteudo.substr(0, tipoConteudo.find(';')))) == "multipart/form-data";
}

std::vector<ParteFormulario> lerMultipart(std::string_view tipoConteudo, std::string_view corpo) {
  std::vector<ParteFormulario> partes;
  if (!ehMultipart(tipoConteudo)) return partes;
  auto fronteira = parametro(tipoConteudo, "boundary");
  if (!fronteira || fronteira->empty()) return partes;
  const std::string marca = "--" + *fronteira;
  // Any text before the first delimiter (a preamble) is skipped.
  size_t pos = corpo.find(marca);
  while (pos != std::string_view::npos) {
    pos += marca.size();
    // Right after a delimiter, "--" closes the body, and anything other than CRLF stops the scan.
    if (corpo.substr(pos, 2) == "--") break;  // the closing delimiter
    if (corpo.substr(pos, 2) != "\r\n") break;
    pos += 2;
    size_t fimCabecalhos = corpo.find("\r\n\r\n", pos);
    if (fimCabecalhos == std::string_view::npos) break;
    std::string_view cabecalhos = corpo.substr(pos, fimCabecalhos - pos);
    size_t inicioConteudo = fimCabecalhos + 4;
    // The CRLF before the next delimiter belongs to the delimiter, not the content, so a part's
    // content can never hold "\r\n--boundary".
    size_t proxima = corpo.find("\r\n" + marca, inicioConteudo);
    if (proxima == std::string_view::npos) break;
    ParteFormulario parte;
    while (!cabecalhos.empty()) {
      size_t fim = cabecalhos.find("\r\n");
      std::string_view linha = cabecalhos.substr(0, fim);
      cabecalhos = fim == std::string_view::npos ? std::string_view{} : cabecalhos.substr(fim + 2);
      size_t doisPontos = linha.find(':');
      if (doisPontos == std::string_view::npos) continue;
      std::string nome = minusculas(aparar(linha.substr(0, doisPontos)));
      std::string_view valor = aparar(linha.substr(doisPontos + 1));
      if (nome == "content-disposition") {
        parte.nome = parametro(valor, "name").value_or("");
        parte.nomeArquivo = parametro(valor, "filename").value_or("");
      } else if (nome == "content-type") {
        parte.tipo = std::string(valor);
      }
    }
    parte.conteudo = std::string(corpo.substr(inicioConteudo, proxima - inicioConteudo));
    // A part without a name is dropped, but the scan goes on to the next part.
    if (!parte.nome.empty()) partes.push_back(std::move(parte));
    // Skipping the CRLF leaves pos on the next "--boundary", which the loop then steps over.
    pos = proxima + 2;
  }
  return partes;
}

}  // namespace estacao
