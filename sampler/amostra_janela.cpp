/*
 * Serializes one window sample: the scalar members first, both dates as RFC 3339 text, then each
 * lane record as "id_faixa" followed by the shared statistics.
 */
#include "sampler/amostra_janela.h"

#include "common/json_texto.h"
#include "sampler/amostra_consolidada.h"

namespace estacao {

namespace {
Json jsonRegistro(const RegistroFaixa& r) {
  Json j;
  j["id_faixa"] = r.IDFaixa;
  acrescentarEstatistica(j, estatisticaDe(r));
  return j;
}
}  // namespace

std::string textoAmostraJanela(const AmostraJanela& a) {
  Json j;
  j["id"] = a.IDEquipamento;
  j["data_amostra"] = textoRFC3339(a.DataAmostra);
  j["data_envio_amostra"] = textoRFC3339(a.DataEnvioAmostra);
  j["tempo_amostra"] = a.TempoAmostra;
  Json registros = Json::array();
  // The records keep the order of Registros.
  for (const auto& r : a.Registros) registros.push_back(jsonRegistro(r));
  j["registros"] = std::move(registros);
  return textoJSONIndentado(j);
}

}  // namespace estacao
