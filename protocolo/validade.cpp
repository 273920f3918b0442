#include "protocolo/validade.h"

#include "estacao/faixas.h"

namespace estacao {

// Lane 0 passes the lane test, and a zero in either time field rejects the passage.
bool passagemValida(const LeituraTrafego& p) {
  return p.faixa <= kFaixasPlaca && p.tempoVelocidadeMs != 0 && p.tempoOcupacaoMs != 0;
}

}  // namespace estacao
