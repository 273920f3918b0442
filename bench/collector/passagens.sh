# Sourced by the instruction benchmarks, after bench/comum/preparar.sh and once
# `sql` (the client's command) is set.
#
# passar_pelo_coletor DIR N [WRAPPER...]: the simulated board sends N evenly
# spaced passages (100 a second, no noise, no events) to the real collector,
# started as WRAPPER... collector (valgrind, for one) in DIR, until the
# database holds as many as were sent (or 20 minutes pass); then the collector
# is stopped with SIGTERM and the simulator ended. Sets `gravadas` to the rows
# stored.
passar_pelo_coletor() {
  local dir=$1 n=$2 i
  shift 2
  mkdir -p "$dir/gpio"
  "$build/bin/simulador-placa" --link "$dir/tty" --taxa 100 --sem-perfil --regular --duracao "$((n / 100))" \
    --permanecer -1 --ruido 0 --eventos-por-minuto 0 --status-segundos 0 --esperar-setup --faixas 8 >"$dir/sim.out" 2>&1 &
  local sim=$!
  pids+=("$sim")
  for i in $(seq 1 100); do [ -L "$dir/tty" ] && break; sleep 0.1; done
  (cd "$dir" && exec env DB_USER=estacao DB_PASS=estacao DB_HOST=127.0.0.1 DB_PORT="$porta_db" DB_NAME=estacao \
    SERIAL_DEVICE="$dir/tty" GPIO_ROOT="$dir/gpio" "$@" "$raiz/$build/bin/collector") >"$dir/collector.log" 2>&1 &
  local col=$!
  pids+=("$col")
  local enviadas=""
  gravadas=0
  for i in $(seq 1 2400); do
    enviadas=$(sed -n 's/.*"passagens":\([0-9]*\).*/\1/p' "$dir/sim.out")
    gravadas=$("${sql[@]}" -N estacao -e "SELECT COUNT(*) FROM leituras_trafego")
    [ -n "$enviadas" ] && [ "$gravadas" -ge "$enviadas" ] && break
    sleep 0.5
  done
  kill -TERM "$col"
  wait "$col" || true
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
}
