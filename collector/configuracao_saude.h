// The lane-health thresholds of both collector programs, from the values
// their main reads once (collector/opcoes_coletor.h declares them):
//
//   SAUDE_SEM_PASSAGENS_DIA_MIN    240  minutes without a passage, 06:00 to 22:00
//   SAUDE_SEM_PASSAGENS_NOITE_MIN  480  minutes without a passage, at night
//   SAUDE_TAGARELA_VEICULOS         38  passages in a 30 s bin that count as chatter
//   SAUDE_TAGARELA_S                30  chatter must last more than this many seconds
//   SAUDE_TRAVADO_S                120  seconds of full occupancy for a locked-on loop
//   SAUDE_SEM_VARIACAO_H            24  hours of identical readings for "no change"
//   SAUDE_REPETICAO_MIN             60  minutes between reports of a lasting failure
//
// Durations may carry a fraction ("0.5"); they are kept to the whole second.
// Unset or empty gives the default; a value that is not a positive number
// (the chatter duration may be 0) gives the default and a line
// "[AVISO] <NAME> inválido ("<value>"); usando <default>.".
#pragma once

#include "collector/saude_faixas.h"
#include "common/opcoes.h"

namespace estacao {

LimitesSaude lerLimitesSaude(const ValoresOpcoes& valores);

}  // namespace estacao
