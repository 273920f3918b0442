// Back-off against password guessing: failed logins are counted per client
// address and per account, and after a few failures further attempts are
// paused for a time that doubles with each failure, up to a ceiling.
//
// While a pause runs the login is refused without the password being checked.
// A pause always ends: after it the right password works. A success resets the
// counts of its address and its account.
//
// A stranger who guesses one account from elsewhere, once each time its pause
// ends, would keep that account paused for everyone. So an address from which
// the account logged in successfully in the last `confiarPor` is not held by
// the account's pause (only by its own address's pause): the operator's usual
// machine keeps working while the account is under attack.
//
// Time is read on the steady clock seam (common/relogio_monotonico.h), so
// tests can move it without sleeping. Memory is bounded: entries without a recent
// failure are forgotten, and a full table drops its stalest entry.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/relogio_monotonico.h"

namespace estacao {

struct LimitesTentativas {
  int falhasSemPausa = 5;                        // failures answered without a pause
  std::chrono::seconds pausaInicial{1};          // pause after failure falhasSemPausa
  std::chrono::seconds pausaMaxima{300};         // ceiling of the doubling
  std::chrono::seconds esquecerApos{15 * 60};    // a count without failures for this long is dropped
  std::size_t maxEntradas = 4096;                // per table (addresses; accounts; trusted pairs)
  std::chrono::seconds confiarPor{30 * 24 * 3600};  // how long a successful address stays trusted
};

class TabelaTentativas {
 public:
  explicit TabelaTentativas(LimitesTentativas limites = {},
                            const RelogioMonotonico& relogio = relogioMonotonicoSistema());

  // Time left of the longer of the pauses of the address and of the account
  // (the account's is skipped for an address trusted for it); zero when an
  // attempt may be checked now.
  std::chrono::steady_clock::duration pausaRestante(std::string_view endereco, std::string_view conta);

  // Time left of the address's own pause alone (asked before the account is
  // known, so a paused address costs the database nothing).
  std::chrono::steady_clock::duration pausaDoEndereco(std::string_view endereco);

  // Counts a failed attempt for both; returns the pause it starts (zero while
  // the failures are still below the threshold). Failure n (counting from 1)
  // starts pausaInicial * 2^(n - falhasSemPausa), at most pausaMaxima, for
  // n >= falhasSemPausa.
  std::chrono::steady_clock::duration registrarFalha(std::string_view endereco, std::string_view conta);

  // Forgets the failures of both and trusts the address for the account.
  void registrarSucesso(std::string_view endereco, std::string_view conta);

  // Entries held (addresses + accounts); for tests.
  std::size_t tamanho() const;

 private:
  struct Entrada {
    int falhas = 0;
    InstanteMonotonico ultimaFalha{};
    InstanteMonotonico pausaAte{};
  };
  using Mapa = std::unordered_map<std::string, Entrada>;

  std::chrono::steady_clock::duration restante(Mapa& mapa, const std::string& chave, InstanteMonotonico agora);
  std::chrono::steady_clock::duration falhar(Mapa& mapa, const std::string& chave, InstanteMonotonico agora);
  void abrirEspaco(Mapa& mapa, InstanteMonotonico agora);
  bool esquecivel(const Entrada& e, InstanteMonotonico agora) const;

  LimitesTentativas limites_;
  const RelogioMonotonico& relogio_;
  mutable std::mutex trava_;
  Mapa enderecos_;
  Mapa contas_;
  // "account key\naddress" -> time of the last success from there.
  std::unordered_map<std::string, InstanteMonotonico> confiaveis_;
};

// The key an account is counted under: the database compares login names
// without regard to letter case or trailing blanks, so "Admin " is "admin".
// Only the first kMaxBytesChaveConta bytes count. This folds ASCII letters
// only; the login counts an existing account by its row (chaveContaDoUsuario)
// and a name without one by the database's own folding (chaveContaDobrada).
inline constexpr std::size_t kMaxBytesChaveConta = 128;
std::string chaveConta(std::string_view login);

// The key of the account whose row the database found: every name the
// database takes for that row ("ädmïn", "ADMİN" for "admin") counts on it.
std::string chaveContaDoUsuario(long long id);

// The key of a name that found no row, from the name as the database folds
// it for comparison (the hex text of its collation weights): variants of one
// unknown name share one count too.
std::string chaveContaDobrada(std::string_view pesosHex);

// Whole seconds shown to the operator for a pause (rounded up, at least 1).
long long segundosDePausa(std::chrono::steady_clock::duration pausa);

}  // namespace estacao
