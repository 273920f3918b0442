#!/usr/bin/env bash
# Measures the uploader's resident memory and processor time
#   1. idle: the real `uploader` program with nothing to deliver, over
#      BENCH_OCIOSO_S seconds (default 180: three status runs, at least one
#      event and one sample run);
#   2. draining: a backlog of BENCH_EVENTOS events (10000) and BENCH_AMOSTRAS
#      sample files (1000) pushed through the uploader's own jobs, run back to
#      back, to a fast local peer (bench_uploader_central).
# Starts a private MariaDB in a temporary directory and stops it at the end.
#   bench/uploader/run.sh        (BUILD_DIR may be set)
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"
ocioso_s=${BENCH_OCIOSO_S:-180}

construir uploader bench_uploader bench_uploader_central >/dev/null
iniciar_banco uploader
porta_central=$(scripts/porta-livre.py)
"$build/bin/bench_uploader_central" "$porta_central" &
pids+=($!)

sql() { mariadb --no-defaults -h127.0.0.1 -P"$porta_db" -uestacao -pestacao "$@"; }
criar_banco() {
  sql -e "CREATE DATABASE $1 CHARACTER SET utf8mb4"
  sql "$1" < sql/schema.sql
  sql "$1" < sql/web.sql
  sql "$1" -e "INSERT INTO networks (cdn_central) VALUES ('127.0.0.1:$porta_central/api/telemetria')"
}
export DB_HOST=127.0.0.1 DB_PORT=$porta_db DB_USER=estacao DB_PASS=estacao

# Processor ticks (user + system) and resident KiB of a process.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
hwm() { awk '/^VmHWM:/ {print $2}' "/proc/$1/status"; }
# Proportional and private-dirty KiB: what the process costs beyond shared libraries.
proprio() { awk '/^Pss:/ {p=$2} /^Private_Dirty:/ {d=$2} END {printf "PSS %d KiB, privada suja %d KiB", p, d}' "/proc/$1/smaps_rollup"; }
hz=$(getconf CLK_TCK)

echo "== ocioso: programa uploader por ${ocioso_s} s, nada a enviar"
criar_banco bench_ocioso
mkdir -p "$tmp/ocioso"
(cd "$tmp/ocioso" && DB_NAME=bench_ocioso API_KEY=chave-bench exec "$raiz/$build/bin/uploader" 2>uploader.log) &
pid=$!
pids+=($pid)
sleep 5
t0=$(ticks $pid); r0=$(rss $pid)
sleep "$ocioso_s"
t1=$(ticks $pid); r1=$(rss $pid); h1=$(hwm $pid); p1=$(proprio $pid)
kill $pid
awk -v t0="$t0" -v t1="$t1" -v hz="$hz" -v s="$ocioso_s" -v r0="$r0" -v r1="$r1" -v h1="$h1" 'BEGIN {
  printf "RSS após a partida: %d KiB; ao fim: %d KiB; pico: %d KiB\n", r0, r1, h1
  printf "processador: %.2f s em %d s (%.3f%%)\n", (t1 - t0) / hz, s, 100 * (t1 - t0) / hz / s }'
echo "ao fim: $p1"
echo "envios no período: $(grep -c 'enviado com sucesso' "$tmp/ocioso/uploader.log" || true) (status)"

echo "== drenagem: jobs do uploader em sequência até esvaziar o acúmulo"
criar_banco bench_drenagem
mkdir -p "$tmp/amostras"
DB_NAME=bench_drenagem BENCH_AMOSTRAS_DIR="$tmp/amostras" "$build/bin/bench_uploader" 2>"$tmp/drenagem.log"
echo "linhas de log da drenagem: $(wc -l < "$tmp/drenagem.log")"
