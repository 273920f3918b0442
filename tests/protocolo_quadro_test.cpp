// The frame layout, both ways: the bytes a record becomes, the record those
// bytes read back as, and the rule that decides which passages are stored.
#include <gtest/gtest.h>

#include "protocolo/comando_configuracao.h"
#include "protocolo/quadro.h"
#include "protocolo/validade.h"

using namespace estacao;

namespace {

// A frame is 10 bytes: a type byte, then fields with 16-bit values written high byte first, then
// '@'. So 0x1234 becomes 0x12, 0x34.
TEST(QuadroPlaca, PassagemCamposGrandesPrimeiroEMarcaFinal) {
  struct Caso {
    LeituraTrafego p;
    Quadro bytes;
  } casos[] = {
      {{0xFFFF, 3, 0x0100, 5, 0x1234}, {'?', 0xFF, 0xFF, 3, 0x01, 0x00, 5, 0x12, 0x34, '@'}},
      {{0x0102, 0, 0x0001, 0, 0xFF00}, {'?', 0x01, 0x02, 0, 0x00, 0x01, 0, 0xFF, 0x00, '@'}},
      {{0, 255, 0, 255, 0}, {'?', 0, 0, 255, 0, 0, 255, 0, 0, '@'}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.p.mensagem);
    EXPECT_EQ(montarQuadroPassagem(c.p), c.bytes);
    // Reading the bytes must give back the same record, so the layout is checked in both
    // directions.
    EXPECT_EQ(lerPassagem(c.bytes), c.p);
  }
}

TEST(QuadroPlaca, EventoEEstado) {
  struct Caso {
    EventoPlaca e;
    Quadro bytes;
  } casos[] = {
      {{256, 7}, {'!', 0x01, 0x00, 7, 0, 0, 0, 0, 0, '@'}},
      {{0xABCD, 0}, {'!', 0xAB, 0xCD, 0, 0, 0, 0, 0, 0, '@'}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.e.mensagem);
    // An event frame carries a 16-bit value and one byte, then zero padding to the fixed 10 bytes.
    EXPECT_EQ(montarQuadroEvento(c.e), c.bytes);
    EXPECT_EQ(lerEvento(c.bytes), c.e);
  }
  // A state frame begins with '$' and carries a 16-bit value, a byte and a second 16-bit value.
  EXPECT_EQ(montarQuadroEstado(2, 8, 0x007B), (Quadro{'$', 0x00, 0x02, 8, 0x00, 0x7B, 0, 0, 0, '@'}));
}

TEST(QuadroPlaca, SoTresTiposIniciamQuadro) {
  for (int b = 0; b < 256; ++b) {
    // All 256 byte values are tried, so no other byte can start a frame.
    EXPECT_EQ(tipoDeQuadro(static_cast<std::uint8_t>(b)), b == '?' || b == '!' || b == '$') << b;
  }
}

TEST(QuadroPlaca, ValidadeDaPassagem) {
  struct Caso {
    LeituraTrafego p;
    bool valida;
  } casos[] = {
      {{1, 0, 100, 2, 100}, true},  // lane 0 is accepted
      {{1, 8, 1, 2, 1}, true},
      {{1, 9, 100, 2, 100}, false},
      {{1, 255, 100, 2, 100}, false},
      {{1, 1, 0, 2, 100}, false},
      {{1, 1, 100, 2, 0}, false},
      {{1, 1, 100, 0, 100}, true},  // the axle count is not checked
  };
  // The lane is printed as a number because faixa is a byte and would otherwise stream as a
  // character.
  for (const auto& c : casos) EXPECT_EQ(passagemValida(c.p), c.valida) << int(c.p.faixa);
}

TEST(QuadroPlaca, ComandoDeConfiguracaoOitoFaixas) {
  // The configuration command is compared byte for byte as a 7-byte constant.
  EXPECT_EQ(kComandoConfiguracao, (std::array<std::uint8_t, 7>{0x3F, 0x23, 0x00, 0xFF, 0x00, 0x08, 0x40}));
}

}  // namespace
