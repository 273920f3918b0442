#include "sampler/janela.h"

#include "sampler/consultas.h"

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
  if (!n || *n < 1) return kTempoAmostraPadrao;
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
