/*
 * Loads the classification settings through the shared statements, querying the database anew on
 * each call. Distances and categories collect rows through a callback and pass on any query error.
 * The window length never fails and falls back to the default instead.
 */
#include "estacao/leituras_banco.h"

#include <atomic>
#include <climits>

#include "common/log.h"
#include "estacao/consultas.h"

namespace estacao {

namespace {
int lerOuZero(const Linha& l, size_t i) { return l.inteiro(i).value_or(0); }
}  // namespace

Resultado<Distancias> carregarDistancias(Banco& banco) {
  Distancias d;
  auto r = banco.consultar(consultas::kDistancias, {}, [&](const Linha& l) {
    auto faixa = l.inteiro(0);
    // A row with a NULL lane number is skipped; a NULL distance is stored as 0, which
    // distanciaDaFaixa replaces with the default.
    if (faixa) d[*faixa] = lerOuZero(l, 1);
  });
  if (!r) return std::unexpected(r.error());
  return d;
}

Resultado<std::vector<Categoria>> carregarCategorias(Banco& banco) {
  std::vector<Categoria> cs;
  auto r = banco.consultar(consultas::kCategorias, {}, [&](const Linha& l) {
    // Only a valida_eixos of exactly 1 sets the flag; NULL or any other number leaves it false.
    cs.push_back(Categoria{lerOuZero(l, 0), lerOuZero(l, 1), lerOuZero(l, 2), lerOuZero(l, 3) == 1});
  });
  if (!r) return std::unexpected(r.error());
  return cs;
}

int lerTempoAmostra(Banco& banco) {
  auto linha = banco.consultarLinha(consultas::kTempoAmostra);
  if (!linha || !*linha) return kTempoAmostraPadrao;
  auto n = (*linha)->inteiro(0);
  // A value below 1 is said once each time it is set, not at every cycle.
  static std::atomic<long long> ultimoLido{LLONG_MIN};
  // The exchange stores each read value (NULL as LLONG_MIN) and returns the previous one. Reads of
  // 0, 0, 15, 0 therefore log on the first and the fourth, and concurrent callers share the memory
  // through the atomic.
  long long anterior = ultimoLido.exchange(n ? *n : LLONG_MIN);
  if (!n) return kTempoAmostraPadrao;
  if (*n < 1) {
    if (anterior != *n) {
      logf("[AVISO] tempo_amostra_minutos = {} é menor que 1 minuto; usando janelas de {} minutos.", *n,
           kTempoAmostraPadrao);
    }
    return kTempoAmostraPadrao;
  }
  return *n;
}

}  // namespace estacao
