// The inputs of one window, read afresh for every window in this order: the
// equipment number, the loop distances, the categories, then the passages,
// counted as they are read.
#pragma once

#include <string_view>
#include <vector>

#include "common/banco.h"
#include "estacao/classificacao.h"
#include "estacao/janela.h"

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

// Runs a query of passages (id, lane, travel time, axles, occupancy); a value
// that fails to read counts as 0.
Resultado<std::vector<Passagem>> lerPassagens(Banco& banco, std::string_view sql, const Parametros& parametros);

// Start of the window that holds the oldest unconsolidated passage, or
// `fallback` when there is none or the query fails.
Instante buscarUltimaJanela(Banco& banco, int minutos, Instante fallback);

}  // namespace estacao
