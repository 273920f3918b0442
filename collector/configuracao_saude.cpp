/*
 * Copies the seven SAUDE_* option values into a LimitesSaude: the durations through segundos and
 * the chatter count through inteiro.
 */
#include "collector/configuracao_saude.h"

namespace estacao {

LimitesSaude lerLimitesSaude(const ValoresOpcoes& v) {
  LimitesSaude l;
  l.silencioDia = v.segundos("SAUDE_SEM_PASSAGENS_DIA_MIN");
  l.silencioNoite = v.segundos("SAUDE_SEM_PASSAGENS_NOITE_MIN");
  // inteiro's result is narrowed to int for the field.
  l.veiculosTagarela = static_cast<int>(v.inteiro("SAUDE_TAGARELA_VEICULOS"));
  l.duracaoTagarela = v.segundos("SAUDE_TAGARELA_S");
  l.duracaoTravado = v.segundos("SAUDE_TRAVADO_S");
  l.duracaoSemVariacao = v.segundos("SAUDE_SEM_VARIACAO_H");
  l.intervaloRepeticao = v.segundos("SAUDE_REPETICAO_MIN");
  return l;
}

}  // namespace estacao
