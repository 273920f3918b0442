/*
 * Checks the password helpers. New hashes are bcrypt at cost 10, each with its own salt.
 * Verification accepts the $2a$, $2b$ and $2y$ prefixes and rejects every other stored form tried
 * here.
 */
#include "web/acesso/senha.h"

#include <gtest/gtest.h>

using namespace estacao;

// "$2b$10$" plus a 60-character length is the bcrypt layout at cost 10. The comparison is
// case-sensitive, and an empty password fails.
TEST(Senha, HashNovoEBcryptCusto10EConfereSoASenhaCerta) {
  auto hash = gerarHashSenha("Teste123");
  ASSERT_TRUE(hash) << hash.error().texto;
  EXPECT_EQ(hash->substr(0, 7), "$2b$10$");
  EXPECT_EQ(hash->size(), 60u);
  EXPECT_TRUE(conferirSenha("Teste123", *hash));
  EXPECT_FALSE(conferirSenha("teste123", *hash));
  EXPECT_FALSE(conferirSenha("", *hash));

  auto outro = gerarHashSenha("Teste123");
  ASSERT_TRUE(outro);
  EXPECT_NE(*hash, *outro) << "every hash carries its own salt";
}

TEST(Senha, AceitaAsTresVariantesDeBcryptERecusaOResto) {
  // A published bcrypt test vector: password "U*U", cost 5.
  const std::string corpo = "05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  // The same salt and digest must verify under each of the three prefixes, and only for the right
  // password.
  for (const char* variante : {"$2a$", "$2b$", "$2y$"}) {
    EXPECT_TRUE(conferirSenha("U*U", variante + corpo)) << variante;
    EXPECT_FALSE(conferirSenha("U*V", variante + corpo)) << variante;
  }
  const std::string invalidos[] = {
      "",
      "Teste123",                               // the password itself stored in the clear
      "$2x$" + corpo,                           // unknown variant
      "$2b$" + corpo.substr(0, corpo.size() - 1),  // truncated
      "$1$abcdefgh$abcdefghijklmnopqrstuv",     // MD5-crypt
      "$2b$99$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // cost out of range
  };
  for (const auto& h : invalidos) EXPECT_FALSE(conferirSenha("U*U", h)) << h;
}
