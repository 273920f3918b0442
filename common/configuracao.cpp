/*
 * Parses the text of a NAME=VALUE settings file into a map, merges it into the process
 * environment, and provides small readers of environment variables. interpretarArquivoEnv splits
 * the text into lines, trims them with aparar, checks names with nomeValido and hands each value
 * to interpretarValor. Any bad line rejects the whole file, so carregarArquivoEnv applies all of
 * it or nothing.
 */
#include "common/configuracao.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace estacao {

namespace {
std::string_view aparar(std::string_view s) {
  // Carriage returns count as blanks, so files with CRLF line ends parse like LF ones.
  const char* brancos = " \t\r";
  size_t i = s.find_first_not_of(brancos);
  if (i == std::string_view::npos) return {};
  size_t f = s.find_last_not_of(brancos);
  return s.substr(i, f - i + 1);
}

bool nomeValido(std::string_view nome) {
  if (nome.empty()) return false;
  for (char c : nome) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    if (!ok) return false;
  }
  // Names hold letters, digits, '_' and '.', and may not begin with a digit.
  return !(nome[0] >= '0' && nome[0] <= '9');
}

std::optional<std::string> interpretarValor(std::string_view v) {
  v = aparar(v);
  if (!v.empty() && (v[0] == '"' || v[0] == '\'')) {
    char aspa = v[0];
    // The value ends at the first matching quote, and only blanks or a '#' comment may follow it,
    // so "a"b fails.
    size_t fim = v.find(aspa, 1);
    if (fim == std::string_view::npos) return std::nullopt;
    std::string_view resto = aparar(v.substr(fim + 1));
    if (!resto.empty() && resto[0] != '#') return std::nullopt;
    std::string dentro(v.substr(1, fim - 1));
    if (aspa == '"') {
      std::string r;
      for (size_t i = 0; i < dentro.size(); ++i) {
        // Only \n is an escape; any other backslash is kept as written.
        if (dentro[i] == '\\' && i + 1 < dentro.size() && dentro[i + 1] == 'n') {
          r += '\n';
          ++i;
        } else {
          r += dentro[i];
        }
      }
      return r;
    }
    return dentro;
  }
  // Unquoted, a comment needs a blank before '#': "abc # x" gives abc, while "abc#x" keeps the
  // whole text.
  size_t comentario = v.find(" #");
  if (comentario != std::string_view::npos) v = aparar(v.substr(0, comentario));
  return std::string(v);
}
}  // namespace

std::optional<std::map<std::string, std::string>> interpretarArquivoEnv(std::string_view texto) {
  std::map<std::string, std::string> vars;
  size_t pos = 0;
  // The `<=` lets a last line without a newline be read; a trailing newline yields one empty line,
  // which is skipped.
  while (pos <= texto.size()) {
    size_t fim = texto.find('\n', pos);
    if (fim == std::string_view::npos) fim = texto.size();
    std::string_view linha = aparar(texto.substr(pos, fim - pos));
    pos = fim + 1;
    if (linha.empty() || linha[0] == '#') continue;
    if (linha.starts_with("export ")) linha = aparar(linha.substr(7));
    size_t igual = linha.find('=');
    if (igual == std::string_view::npos) return std::nullopt;
    std::string_view nome = aparar(linha.substr(0, igual));
    if (!nomeValido(nome)) return std::nullopt;
    auto valor = interpretarValor(linha.substr(igual + 1));
    if (!valor) return std::nullopt;
    // A name given twice keeps its last value.
    vars[std::string(nome)] = *valor;
  }
  return vars;
}

bool carregarArquivoEnv(const std::string& caminho) {
  std::ifstream arq(caminho, std::ios::binary);
  if (!arq) return false;
  std::stringstream ss;
  ss << arq.rdbuf();
  if (arq.bad()) return false;
  auto vars = interpretarArquivoEnv(ss.str());
  if (!vars) return false;
  // With overwrite 0, every variable already in the environment stays as it is, even one set to
  // empty text.
  for (const auto& [nome, valor] : *vars) {
    ::setenv(nome.c_str(), valor.c_str(), /*overwrite=*/0);
  }
  return true;
}

std::string lerVariavel(const char* nome) {
  const char* v = std::getenv(nome);
  return v ? std::string(v) : std::string();
}

std::string lerVariavelOu(const char* nome, std::string_view padrao) {
  std::string v = lerVariavel(nome);
  return v.empty() ? std::string(padrao) : v;
}

}  // namespace estacao
