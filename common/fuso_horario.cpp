/*
 * Reads the server's UTC offset by asking it for the seconds from UTC_TIMESTAMP() to NOW(), and
 * this process's offset from the tm_gmtoff that localtime_r fills in. At start,
 * exigirMesmoFusoHorario compares the two and ends the process through fatalf when they are a
 * minute or more apart.
 */
#include "common/fuso_horario.h"

#include <ctime>
#include <fmt/format.h>

#include "common/log.h"

namespace estacao {

Resultado<long> lerFusoHorarioBanco(ExecutorSql& banco) {
  auto linha = banco.consultarLinha("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), NOW())");
  if (!linha) return std::unexpected(linha.error());
  // A query that returns no row is an error, not an offset of zero.
  if (!*linha) return falha("sem resposta ao fuso horário do banco");
  auto v = (*linha)->inteiro64(0);
  if (!v) return std::unexpected(v.error());
  return static_cast<long>(*v);
}

long fusoHorarioLocal() {
  std::time_t agora = std::time(nullptr);
  std::tm tm{};
  localtime_r(&agora, &tm);
  return tm.tm_gmtoff;
}

std::string textoFusoHorario(long segundos) {
  char sinal = segundos < 0 ? '-' : '+';
  // The magnitude is formatted on its own so the sign is written once, and minutes are whatever is
  // left past whole hours: -5400 gives "UTC-01:30".
  long s = segundos < 0 ? -segundos : segundos;
  return fmt::format("UTC{}{:02}:{:02}", sinal, s / 3600, (s % 3600) / 60);
}

Resultado<> exigirMesmoFusoHorario(ExecutorSql& banco) {
  auto servidor = lerFusoHorarioBanco(banco);
  if (!servidor) return std::unexpected(servidor.error());
  long local = fusoHorarioLocal();
  // Offsets are whole minutes; a second of difference is the two clocks
  // read across a second's edge.
  if (std::labs(*servidor - local) >= 60) {
    fatalf("[ERRO] Fuso horário do banco ({}) difere do deste programa ({}): use o mesmo fuso (TZ) no servidor e nos "
           "programas",
           textoFusoHorario(*servidor), textoFusoHorario(local));
  }
  return {};
}

}  // namespace estacao
