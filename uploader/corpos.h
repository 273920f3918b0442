// Bodies posted to the central API, with their JSON keys in wire order.
#pragma once

#include <string>

#include "common/json_texto.h"
#include "common/tempo.h"

namespace estacao {

// Body of "/api/status".
struct CorpoStatus {
  int ID = 0;          // "id": equipment number
  double Bateria = 0;  // "bateria"
  double Fonte = 0;    // "fonte"
};

// Body of "/api/eventos", one event per request.
struct CorpoEvento {
  int ID = 0;               // "id": equipment number (not the event's row id)
  int Codigo = 0;           // "codigo"
  Instante DataOcorrencia;  // "data_ocorrencia": RFC 3339, local offset
  std::string Descricao;    // "descricao"
};

Json paraJson(const CorpoStatus& p);
Json paraJson(const CorpoEvento& p);

}  // namespace estacao
