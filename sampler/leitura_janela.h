// The inputs of one window, read afresh for every window in this order: the
// equipment number, the loop distances, the categories, then the passages,
// counted as they are read.
#pragma once

#include <string_view>

#include "common/banco.h"
#include "estacao/classificacao.h"

namespace estacao {

struct LeituraJanela {
  int idEquipamento = 0;
  Apuracao apuracao;
};

// Fails, with nothing counted, when the distances, the categories or the
// passages cannot be read; the first two failures are logged as "[ERRO]" lines
// (indented by `recuo`), since counting without them would misclassify every
// vehicle. More than ten categories log one "[AVISO]" line. An unreadable
// equipment number counts as 0.
Resultado<LeituraJanela> lerJanela(Banco& banco, std::string_view sqlPassagens, const Parametros& parametros,
                                   std::string_view recuo);

}  // namespace estacao
