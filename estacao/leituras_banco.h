// The station's settings that the classification and the windows take, read
// from the database afresh at each call (the site edits them while the
// programs run).
#pragma once

#include <vector>

#include "common/banco.h"
#include "estacao/classificacao.h"
#include "estacao/janela.h"

namespace estacao {

// Every row of `faixas_configuracao`.
Resultado<Distancias> carregarDistancias(Banco& banco);
// Every category in ascending id order (the matching order).
Resultado<std::vector<Categoria>> carregarCategorias(Banco& banco);

// `tempo_amostra_minutos` of the settings row; 15 when the read fails (no
// row, NULL, database error) or the value is below 1. A value below 1 is
// logged when it is first read (again after any other value was read).
int lerTempoAmostra(Banco& banco);

}  // namespace estacao
