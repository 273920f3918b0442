#include "collector/configuracao_saude.h"

#include <cmath>
#include <string>

#include "common/configuracao.h"
#include "common/log.h"

namespace estacao {

namespace {
// The variable as a number of `unidade` seconds; `padrao` (in the same unit) otherwise.
std::chrono::seconds lerDuracao(const char* nome, double unidade, std::chrono::seconds padrao, bool aceitaZero = false) {
  std::string v = lerVariavel(nome);
  if (v.empty()) return padrao;
  double n = 0;
  std::size_t fim = 0;
  try {
    n = std::stod(v, &fim);
  } catch (const std::exception&) {
    fim = 0;
  }
  double s = n * unidade;
  if (fim != v.size() || !std::isfinite(s) || s < 0 || (s < 1 && !(aceitaZero && s == 0)) || s > 366.0 * 86400) {
    logf("[AVISO] {} inválido (\"{}\"); usando {}.", nome, v, static_cast<double>(padrao.count()) / unidade);
    return padrao;
  }
  return std::chrono::seconds(std::llround(s));
}

int lerInteiro(const char* nome, int padrao) {
  std::string v = lerVariavel(nome);
  if (v.empty()) return padrao;
  std::size_t fim = 0;
  long long n = 0;
  try {
    n = std::stoll(v, &fim);
  } catch (const std::exception&) {
    fim = 0;
  }
  if (fim != v.size() || n < 1 || n > 100000) {
    logf("[AVISO] {} inválido (\"{}\"); usando {}.", nome, v, padrao);
    return padrao;
  }
  return static_cast<int>(n);
}
}  // namespace

LimitesSaude lerLimitesSaude() {
  LimitesSaude l;
  l.silencioDia = lerDuracao("SAUDE_SEM_PASSAGENS_DIA_MIN", 60, l.silencioDia);
  l.silencioNoite = lerDuracao("SAUDE_SEM_PASSAGENS_NOITE_MIN", 60, l.silencioNoite);
  l.veiculosTagarela = lerInteiro("SAUDE_TAGARELA_VEICULOS", l.veiculosTagarela);
  l.duracaoTagarela = lerDuracao("SAUDE_TAGARELA_S", 1, l.duracaoTagarela, /*aceitaZero=*/true);
  l.duracaoTravado = lerDuracao("SAUDE_TRAVADO_S", 1, l.duracaoTravado);
  l.duracaoSemVariacao = lerDuracao("SAUDE_SEM_VARIACAO_H", 3600, l.duracaoSemVariacao);
  l.intervaloRepeticao = lerDuracao("SAUDE_REPETICAO_MIN", 60, l.intervaloRepeticao);
  return l;
}

}  // namespace estacao
