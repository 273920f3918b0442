#include "estacao/janela.h"

#include <atomic>
#include <climits>

#include "common/log.h"
#include "sampler/consultas.h"

namespace estacao {

Instante truncarParaJanela(Instante t, int minutos) {
  using namespace std::chrono;
  std::tm tm = tmLocal(t);
  // Counting back the local minutes and seconds gives the local hour's start
  // in any zone, whole-hour offset or not.
  Instante hora = floor<seconds>(t) - seconds(tm.tm_sec) - minutes(tm.tm_min);
  return hora + minutes((tm.tm_min / minutos) * minutos);
}

int lerTempoAmostra(Banco& banco) {
  auto linha = banco.consultarLinha(consultas::kTempoAmostra);
  if (!linha || !*linha) return kTempoAmostraPadrao;
  auto n = (*linha)->inteiro(0);
  // A value below 1 is said once each time it is set, not at every cycle.
  static std::atomic<long long> ultimoLido{LLONG_MIN};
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

Instante buscarUltimaJanela(Banco& banco, int minutos, Instante fallback) {
  auto linha = banco.consultarLinha(consultas::kPrimeiraPendente);
  if (!linha || !*linha) return fallback;
  auto t = (*linha)->dataHora(0);
  if (!t) return fallback;
  return truncarParaJanela(*t, minutos);
}

std::string textoDiaHoraMinuto(Instante t) { return formatarLocal(t, "%d/%m %H:%M"); }

}  // namespace estacao
