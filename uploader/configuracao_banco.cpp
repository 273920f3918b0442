/*
 * Prints the resolved database settings as shell-quoted assignments that a POSIX shell can eval.
 */
#include "uploader/configuracao_banco.h"

#include <cstdio>

#include "common/configuracao.h"
#include "common/opcoes_comuns.h"

namespace estacao {

namespace {
std::string entreAspas(const std::string& valor) {
  std::string r = "'";
  for (char c : valor) {
    // Closes the quote, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
    if (c == '\'') r += "'\\''";
    else r += c;
  }
  return r + "'";
}
}  // namespace

std::string textoConfiguracaoBanco(const ConfiguracaoBanco& config) {
  std::string r;
  const std::pair<const char*, const std::string*> campos[] = {
      {"DB_USER", &config.usuario}, {"DB_PASS", &config.senha}, {"DB_HOST", &config.host},
      {"DB_PORT", &config.porta},   {"DB_NAME", &config.nome},
  };
  for (const auto& [nome, valor] : campos) r += std::string(nome) + "=" + entreAspas(*valor) + "\n";
  return r;
}

int mostrarConfiguracaoBanco(const std::string& arquivoEnv) {
  if (!carregarArquivoEnv(arquivoEnv)) {
    std::fprintf(stderr, "não foi possível ler %s\n", arquivoEnv.c_str());
    return 1;
  }
  // The settings are read only after the file has been merged, so environment values take
  // precedence.
  std::string texto = textoConfiguracaoBanco(lerConfiguracaoBanco(*lerOpcoes(opcoes::kOpcoesBanco, lerVariavel)));
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  // A failed flush, such as a closed pipe, gives exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace estacao
