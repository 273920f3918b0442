#!/usr/bin/env bash
# Instructions the collector spends per stored passage, counted by callgrind
# on the host build. Seconds on the emulated board are not a board's seconds;
# an instruction count carries over to an ARMv7 core far better.
#   bench/collector/instrucoes.sh    (BENCH_PASSAGENS: passages of the long run, default 3000)
# Two runs of the real collector against a private MariaDB and the simulated
# board (100 evenly spaced passages a second, no noise, no events), with N/3
# and N passages; the difference of their totals over the difference of their
# passages leaves start-up and the final drain out.
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"
scripts/install-deps.sh valgrind

construir collector simulador-placa
iniciar_banco collector
sql=(mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$porta_db" -u estacao -pestacao)
"${sql[@]}" -e "CREATE DATABASE IF NOT EXISTS estacao"
"${sql[@]}" estacao <sql/schema.sql

rodar() {  # passages: prints "instructions rows"
  local n=$1 dir=$tmp/r$1 i
  mkdir -p "$dir/gpio"
  "${sql[@]}" estacao -e "TRUNCATE leituras_trafego; TRUNCATE eventos_sistema; DELETE FROM progresso_coletor"
  "$build/bin/simulador-placa" --link "$dir/tty" --taxa 100 --sem-perfil --regular --duracao "$((n / 100))" \
    --permanecer -1 --ruido 0 --eventos-por-minuto 0 --status-segundos 0 --esperar-setup --faixas 8 >"$dir/sim.out" 2>&1 &
  local sim=$!
  pids+=("$sim")
  for i in $(seq 1 100); do [ -L "$dir/tty" ] && break; sleep 0.1; done
  (cd "$dir" && exec env DB_USER=estacao DB_PASS=estacao DB_HOST=127.0.0.1 DB_PORT="$porta_db" DB_NAME=estacao \
    SERIAL_DEVICE="$dir/tty" GPIO_ROOT="$dir/gpio" valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" \
    "$raiz/$build/bin/collector") >"$dir/collector.log" 2>&1 &
  local col=$!
  pids+=("$col")
  local enviadas="" gravadas=0
  for i in $(seq 1 1200); do
    enviadas=$(sed -n 's/.*"passagens":\([0-9]*\).*/\1/p' "$dir/sim.out")
    gravadas=$("${sql[@]}" -N estacao -e "SELECT COUNT(*) FROM leituras_trafego")
    [ -n "$enviadas" ] && [ "$gravadas" -ge "$enviadas" ] && break
    sleep 0.5
  done
  kill -TERM "$col"
  wait "$col" || true
  kill "$sim" 2>/dev/null || true
  local ir
  ir=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$dir/cg.out")
  echo "$ir $gravadas"
}

longo=${BENCH_PASSAGENS:-3000}
read -r ir1 n1 < <(rodar $((longo / 3)))
read -r ir2 n2 < <(rodar "$longo")
echo "curta: $n1 passagens, $ir1 instruções; longa: $n2 passagens, $ir2 instruções"
awk -v a="$ir1" -v b="$ir2" -v n="$n1" -v m="$n2" \
  'BEGIN { printf "collector: %.0f instruções por passagem gravada (diferença das duas)\n", (b - a) / (m - n) }'
