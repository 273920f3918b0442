// Sessions, the session check and the request log of the administration site.
//
// A session is a random token kept in the site's in-memory table (one per
// ContextoWeb) with the user's id and a fixed expiry; the browser holds it in the cookie
// "iot_session". One mutex guards every access to a table.
#pragma once

#include "web/http/http.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/erro.h"
#include "common/tempo.h"

namespace estacao {

inline constexpr const char* kCookieSessao = "iot_session";

struct EntradaSessao {
  int idUsuario = 0;   // read back only by a password change
  Instante expiraEm{};  // live up to and including this instant
};

// A session table over a clock (the system clock unless a test gives its own).
class TabelaSessoes {
 public:
  explicit TabelaSessoes(const Relogio& relogio = relogioSistema()) : relogio_(relogio) {}

  // Stores {idUsuario, now + vida} under a fresh token (64 lower-case hex
  // characters of 32 random bytes) and returns the token. When the random
  // source fails the process ends with "[AUTH] Falha ao gerar token de sessão: ".
  std::string nova(int idUsuario, std::chrono::nanoseconds vida);
  // True while now <= expiraEm; an expired entry met here is removed.
  bool validar(const std::string& token);
  // Removes the token's entry; an absent token is no error.
  void revogar(const std::string& token);
  // The user id of a live session's token; nullopt otherwise.
  std::optional<int> usuario(const std::string& token);
  // Removes every session of user `idUsuario` but the one of token `exceto`
  // (none spared when empty); returns how many went.
  size_t revogarDoUsuario(int idUsuario, const std::string& exceto = "");

  const Relogio& relogio() const { return relogio_; }
  // Entries held right now, expired ones included (for tests).
  size_t tamanho() const;

 private:
  const Relogio& relogio_;
  mutable std::mutex trava_;
  std::unordered_map<std::string, EntradaSessao> entradas_;
};

// 32 bytes from the system's secure random source as 64 lower-case hex
// characters; an error when the source fails.
Resultado<std::string> gerarTokenSessao();

// The first cookie of that name among the request's "Cookie" headers
// (surrounding double quotes removed); nullopt when absent or malformed.
std::optional<std::string> lerCookie(const Requisicao& req, std::string_view nome);

// Runs `proximo`, then logs "[METHOD] path — duration" (path without query),
// both as campoNoLog gives them.
Tratador LoggerMiddleware(Tratador proximo);

// A request's field (method, decoded path) as it goes into the log: control
// characters (C0, DEL and the C1 range) escaped as \n, \r, \t or \xNN, a
// backslash doubled, and cut after kMaxBytesCampoNoLog bytes with "…", so that
// a request can neither write a line of its own nor steer a terminal.
inline constexpr size_t kMaxBytesCampoNoLog = 1024;
std::string campoNoLog(std::string_view campo);

// A route's check: answers 303 to "/" and returns true without a live
// "iot_session" cookie.
bool recusarSemSessao(TabelaSessoes& sessoes, const Requisicao& req, Resposta& res);

}  // namespace estacao
