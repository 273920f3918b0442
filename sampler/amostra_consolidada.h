// The classic sample file: one summary per lane keyed by the lane number's
// text, written in the same indented layout as the window sample file.
#pragma once

#include <map>
#include <string>

#include "common/json_texto.h"
#include "estacao/classificacao.h"

namespace estacao {

// A lane record without its lane number (the number is the member's key).
struct EstatisticaFaixa {
  std::array<int, kCelulas> Categorias{};
  std::array<int, kCelulas> Velocidades{};
  int VelocidadeMedia = 0;
  int ComprimentoMedio = 0;
  int GapMedio = 0;
  int OcupacaoMedia = 0;
};

EstatisticaFaixa estatisticaDe(const RegistroFaixa& registro);

// Appends the lane statistics to `destino` as the members "categorias",
// "velocidades", "velocidade_media", "comprimento_medio", "gap_medio" and
// "ocupacao_media", in that order (both sample layouts write them so).
void acrescentarEstatistica(Json& destino, const EstatisticaFaixa& estatistica);

struct AmostraConsolidada {
  int IDEquipamento = 0;
  std::string DataHora;  // window end, "YYYY-MM-DD HH:MM:SS"
  int TempoAmostra = 0;
  // Ordered by key text, so "10" comes before "2".
  std::map<std::string, EstatisticaFaixa> ResumoPorFaixa;
};

std::string textoAmostraConsolidada(const AmostraConsolidada& amostra);

}  // namespace estacao
