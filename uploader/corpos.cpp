/*
 * Builds the JSON objects posted to the central API from the status and event bodies, with the
 * event's instant written as RFC 3339 text.
 */
#include "uploader/corpos.h"

namespace estacao {

Json paraJson(const CorpoStatus& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["bateria"] = p.Bateria;
  j["fonte"] = p.Fonte;
  return j;
}

Json paraJson(const CorpoEvento& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["codigo"] = p.Codigo;
  j["data_ocorrencia"] = textoRFC3339(p.DataOcorrencia);
  j["descricao"] = p.Descricao;
  return j;
}

}  // namespace estacao
