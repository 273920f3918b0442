// Shared by the uploader's tests.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/apoio/banco_teste.h"
#include "uploader/contexto.h"

namespace estacao {

// The site's tables as the web creates them (sql/web.sql), `networks` among
// them: the uploader reads the central server's address from its `cdn_central`.
inline std::string sqlTabelasWeb() {
  std::ifstream f(caminhoFonte("sql/web.sql"));
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The uploader's context for a test: its settings, which the test may change
// between calls (`mudar`), the pool, the clock and the journal. The context
// is built on first use after a change, as the program would start anew with
// the new settings (a running program's settings never change); use it once
// on one thread before handing it to several.
class ContextoUploaderTeste {
 public:
  ContextoUploaderTeste() = default;
  explicit ContextoUploaderTeste(Banco& banco, ConfiguracaoUploader config = {},
                                 const Relogio& relogio = relogioSistema(), DiarioEntregas* diario = nullptr)
      : config_(std::move(config)), banco_(&banco), relogio_(&relogio), diario_(diario) {}
  ContextoUploaderTeste& operator=(const ContextoUploaderTeste& outro) {
    ctx_.reset();
    config_ = outro.config_;
    banco_ = outro.banco_;
    relogio_ = outro.relogio_;
    diario_ = outro.diario_;
    return *this;
  }

  ConfiguracaoUploader& mudar() {
    ctx_.reset();
    return config_;
  }
  operator const ContextoUploader&() {
    if (!ctx_) ctx_.emplace(config_, *banco_, Plataforma{.relogio = *relogio_}, diario_);
    return *ctx_;
  }

 private:
  ConfiguracaoUploader config_;
  Banco* banco_ = nullptr;
  const Relogio* relogio_ = &relogioSistema();
  DiarioEntregas* diario_ = nullptr;
  std::optional<ContextoUploader> ctx_;
};

}  // namespace estacao
