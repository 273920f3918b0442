// The real `web` program for a test: started in a temporary working directory
// (with links to the source tree's templates/ and static/) on a free loopback
// port, against a BancoTeste, with ADMIN_PASSWORD set so the administrator
// account "admin" is seeded.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "tests/apoio/banco_teste.h"
#include "tests/apoio/porta.h"
#include "tests/apoio/processo.h"

namespace estacao {

inline constexpr const char* kSenhaAdminTeste = "Teste123";

// Logs in through `cliente` as admin and returns the session token ("" on failure).
std::string entrarComoAdmin(httplib::Client& cliente);

class WebTeste {
 public:
  // Starts `web` and waits for its banner; `ambienteExtra` overrides or adds
  // variables (e.g. AMOSTRAS_PATH, ETH0_INTERFACE_FILE, PATH).
  explicit WebTeste(BancoTeste& banco, std::map<std::string, std::string> ambienteExtra = {});

  bool iniciado() const { return iniciado_; }
  int porta() const { return porta_; }
  const std::filesystem::path& diretorio() const { return dir_.caminho(); }
  ProcessoTeste& processo() { return *processo_; }

  // A client for the server that does not follow redirects.
  std::unique_ptr<httplib::Client> cliente() const;
  // Logs in as admin and returns the session token ("" on failure).
  std::string entrar() const;
  // Header set carrying the session cookie.
  static httplib::Headers comSessao(const std::string& token);

 private:
  DiretorioTemporario dir_;
  int porta_ = 0;
  std::unique_ptr<ProcessoTeste> processo_;
  bool iniciado_ = false;
};

}  // namespace estacao
