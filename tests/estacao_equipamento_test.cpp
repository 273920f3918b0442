// The equipment number read from the settings row, by id and as the table's
// first row, against a real database in each state the table can be in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "estacao/equipamento.h"
#include "tests/apoio/banco_teste.h"

using namespace estacao;

namespace {

constexpr const char* kSemLinha = "sql: no rows in result set";

// What one read gives: the number, or a failure with this text (empty: any
// text other than kSemLinha).
struct Esperado {
  std::optional<int> valor;
  std::string erro;
};

void conferir(Banco& banco, LinhaConfiguracoes linha, const Esperado& e) {
  auto r = lerIdEquipamento(banco, linha);
  if (e.valor) {
    ASSERT_TRUE(r) << r.error().texto;
    EXPECT_EQ(*r, *e.valor);
    return;
  }
  ASSERT_FALSE(r) << *r;
  if (e.erro.empty()) EXPECT_NE(r.error().texto, kSemLinha);
  else EXPECT_EQ(r.error().texto, e.erro);
}

TEST(IdEquipamento, PorIdEPrimeiraLinha) {
  struct Caso {
    const char* nome;
    const char* preparo;  // statements run on the installed schema ("" for none)
    Esperado porId, primeira;
  } casos[] = {
      {"installed row", "", {1, ""}, {1, ""}},
      {"row 0 before row 1",
       "UPDATE configuracoes_sistema SET id_equipamento = 7 WHERE id = 1;"
       "INSERT INTO configuracoes_sistema (id, id_equipamento) VALUES (0, 5)",
       {7, ""},
       {5, ""}},
      {"only row 2", "UPDATE configuracoes_sistema SET id = 2, id_equipamento = 9", {{}, kSemLinha}, {9, ""}},
      {"empty table", "DELETE FROM configuracoes_sistema", {{}, kSemLinha}, {{}, kSemLinha}},
      {"NULL number", "UPDATE configuracoes_sistema SET id_equipamento = NULL", {{}, ""}, {{}, ""}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    BancoTeste bt;
    if (*c.preparo) bt.sql(c.preparo);
    conferir(bt.banco(), LinhaConfiguracoes::idUm, c.porId);
    conferir(bt.banco(), LinhaConfiguracoes::primeira, c.primeira);
  }
}

// A database error is passed on with the server's number, never taken for a
// missing row.
TEST(IdEquipamento, ErroDoBancoChegaAoChamador) {
  BancoTeste bt;
  bt.sql("DROP TABLE configuracoes_sistema");
  for (LinhaConfiguracoes linha : {LinhaConfiguracoes::idUm, LinhaConfiguracoes::primeira}) {
    auto r = lerIdEquipamento(bt.banco(), linha);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codigo, 1146) << r.error().texto;  // no such table
  }
}

}  // namespace
