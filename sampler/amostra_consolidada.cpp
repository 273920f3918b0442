/*
 * Turns lane records into the classic sample's JSON. estatisticaDe drops the lane number,
 * acrescentarEstatistica writes the six shared members, and textoAmostraConsolidada keys each
 * lane's block by its number text under the equipment, date and length members.
 */
#include "sampler/amostra_consolidada.h"

#include "common/json_texto.h"

namespace estacao {

EstatisticaFaixa estatisticaDe(const RegistroFaixa& r) {
  return EstatisticaFaixa{r.Categorias, r.Velocidades, r.VelocidadeMedia, r.ComprimentoMedio, r.GapMedio, r.OcupacaoMedia};
}

// Both sample layouts use this writer, so a change here alters the window sample and the classic
// sample alike.
void acrescentarEstatistica(Json& j, const EstatisticaFaixa& e) {
  j["categorias"] = e.Categorias;
  j["velocidades"] = e.Velocidades;
  j["velocidade_media"] = e.VelocidadeMedia;
  j["comprimento_medio"] = e.ComprimentoMedio;
  j["gap_medio"] = e.GapMedio;
  j["ocupacao_media"] = e.OcupacaoMedia;
}

std::string textoAmostraConsolidada(const AmostraConsolidada& a) {
  Json resumo = Json::object();
  for (const auto& [chave, e] : a.ResumoPorFaixa) {
    Json j = Json::object();
    acrescentarEstatistica(j, e);
    resumo[chave] = std::move(j);
  }
  Json j;
  j["id_equipamento"] = a.IDEquipamento;
  j["data_hora_amostra"] = a.DataHora;
  j["tempo_amostra_minutos"] = a.TempoAmostra;
  j["resumo_por_faixa"] = std::move(resumo);
  return textoJSONIndentado(j);
}

}  // namespace estacao
