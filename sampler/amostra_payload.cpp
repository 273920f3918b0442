/*
 * Serializes a sample payload with the same member names and order as the window sample. Each lane
 * record's statistics are written out here rather than through acrescentarEstatistica, so a change
 * to the shared writer does not reach this layout.
 */
#include "sampler/amostra_payload.h"

#include "common/json_texto.h"

namespace {
Json jsonRegistro(const RegistroFaixa& r) {
  Json j;
  j["id_faixa"] = r.IDFaixa;
  j["categorias"] = r.Categorias;
  j["velocidades"] = r.Velocidades;
  j["velocidade_media"] = r.VelocidadeMedia;
  j["comprimento_medio"] = r.ComprimentoMedio;
  j["gap_medio"] = r.GapMedio;
  j["ocupacao_media"] = r.OcupacaoMedia;
  return j;
}
}  // namespace

std::string textoAmostraPayload(const AmostraPayload& a) {
  Json j;
  j["id"] = a.IDEquipamento;
  j["data_amostra"] = textoRFC3339(a.DataAmostra);
  j["data_envio_amostra"] = textoRFC3339(a.DataEnvioAmostra);
  j["tempo_amostra"] = a.TempoAmostra;
  Json registros = Json::array();
  for (const auto& r : a.Registros) registros.push_back(jsonRegistro(r));
  j["registros"] = std::move(registros);
  return textoJSONIndentado(j);
}
