/*
 * Makes and checks bcrypt password hashes through libxcrypt's reentrant calls. Each call returns
 * an error or false on any library failure or malformed hash.
 */
#include "web/acesso/senha.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace estacao {

Resultado<std::string> gerarHashSenha(const std::string& senha, int custo) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With a null random-bytes argument, the library obtains the salt's random bytes itself; custo
  // becomes the bcrypt cost.
  if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(custo), nullptr, 0, salt, sizeof salt)) {
    return falha(std::string("bcrypt: ") + std::strerror(errno), TipoErro::sistema, errno);
  }
  auto dados = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(senha.c_str(), salt, dados.get(), sizeof(crypt_data));
  // A failure may come back as a null pointer or as text starting with '*', so both cases are
  // tested.
  if (!hash || hash[0] == '*') return falha("bcrypt: falha ao calcular o hash");
  return std::string(hash);
}

bool conferirSenha(const std::string& senha, const std::string& hash) {
  if (hash.size() != 60) return false;
  if (hash.rfind("$2a$", 0) != 0 && hash.rfind("$2b$", 0) != 0 && hash.rfind("$2y$", 0) != 0) return false;
  auto dados = std::make_unique<crypt_data>();
  const char* calculado = crypt_rn(senha.c_str(), hash.c_str(), dados.get(), sizeof(crypt_data));
  // Equal lengths are required first, so the loop below never reads past the end of calculado.
  if (!calculado || calculado[0] == '*' || std::strlen(calculado) != hash.size()) return false;
  // Constant-time comparison: the time taken says nothing about how much matched.
  unsigned char diferenca = 0;
  // Each differing bit is ORed into diferenca, which stays 0 only when every byte matched.
  for (size_t i = 0; i < hash.size(); ++i) diferenca |= static_cast<unsigned char>(calculado[i] ^ hash[i]);
  return diferenca == 0;
}

}  // namespace estacao
