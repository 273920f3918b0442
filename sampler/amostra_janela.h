// The sample file of one sampling window, as the central server receives it
// byte for byte: indented JSON (two spaces), members in field order, date-times
// as RFC 3339 with the local offset, no trailing newline.
#pragma once

#include <string>
#include <vector>

#include "common/tempo.h"
#include "estacao/classificacao.h"

namespace estacao {

struct AmostraJanela {
  int IDEquipamento = 0;
  Instante DataAmostra;       // window start
  Instante DataEnvioAmostra;  // when the sample was built
  int TempoAmostra = 0;       // window length N in minutes
  std::vector<RegistroFaixa> Registros;
};

std::string textoAmostraJanela(const AmostraJanela& amostra);

}  // namespace estacao
