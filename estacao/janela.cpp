#include "estacao/janela.h"


namespace estacao {

Instante truncarParaJanela(Instante t, int minutos) {
  using namespace std::chrono;
  std::tm tm = tmLocal(t);
  // Counting back the local minutes and seconds gives the local hour's start
  // in any zone, whole-hour offset or not.
  Instante hora = floor<seconds>(t) - seconds(tm.tm_sec) - minutes(tm.tm_min);
  return hora + minutes((tm.tm_min / minutos) * minutos);
}

std::string textoDiaHoraMinuto(Instante t) { return formatarLocal(t, "%d/%m %H:%M"); }

}  // namespace estacao
