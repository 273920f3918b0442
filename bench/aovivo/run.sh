#!/usr/bin/env bash
# The live page at the line's full rate: the simulated base board sends 384
# passage frames a second (8 lanes) on a pseudo-terminal, the real collector
# stores them, `web` pushes them to headless Chromium pages. Measures the
# delay from each frame leaving the board to its line entering the page
# (p50/p95/p99, bench/aovivo/atraso.py) with 1 and with 10 viewers, and the
# statements per second `web` runs on the database with no viewer, 1 and 10:
# `web` logs in as a database user of its own, whose statements the server
# counts (userstat, information_schema.USER_STATISTICS); the collector's, for
# comparison, under its user. Builds Release into build-bench, starts a
# private MariaDB in a temporary directory, and stops everything.
#
#   bench/aovivo/run.sh [SECONDS_PER_PHASE]   (default 40)
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$(pwd)
segundos=${1:-40}
export TZ=${TZ:-America/Sao_Paulo}

[ -d tests/browser/node_modules/playwright-core ] || (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DESTACAO_TESTS=OFF -DESTACAO_BENCH=OFF >/dev/null
cmake --build build-bench --target web collector simulador-placa >/dev/null
bin=$raiz/build-bench/bin

tmp=$(mktemp -d /tmp/estacao-bench-aovivo.XXXXXX)
pids=()
parar() {
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[$i]}" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  "$raiz/scripts/db.sh" stop "$tmp/db" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap parar EXIT

porta_db=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$tmp/db")
mysql=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$porta_db" -uestacao -pestacao)
"${mysql[@]}" -e "CREATE DATABASE bench_aovivo CHARACTER SET utf8mb4"
"${mysql[@]}" bench_aovivo < sql/schema.sql
"${mysql[@]}" -e "CREATE USER 'estacao_site'@'%' IDENTIFIED BY 'estacao'; GRANT ALL PRIVILEGES ON bench_aovivo.* TO 'estacao_site'@'%';
  SET GLOBAL userstat = ON"

mkdir -p "$tmp/trabalho/gpio/gpio193" "$tmp/trabalho/gpio/gpio194"
ln -s "$raiz/templates" "$tmp/trabalho/templates"
ln -s "$raiz/static" "$tmp/trabalho/static"
porta=$("$raiz/scripts/porta-livre.py")
senha=Bench1234
export DB_HOST=127.0.0.1 DB_PORT=$porta_db DB_USER=estacao DB_PASS=estacao DB_NAME=bench_aovivo
(cd "$tmp/trabalho" && exec env API_PORT=$porta ADMIN_PASSWORD=$senha DB_USER=estacao_site "$bin/web" >/dev/null 2>"$tmp/web.err") &
pids+=($!)
for _ in $(seq 1 100); do curl -fs -o /dev/null "http://127.0.0.1:$porta/static/css/estacao.css" && break; sleep 0.1; done

"$bin/simulador-placa" --link "$tmp/trabalho/ttyS1" --taxa 384 --sem-perfil --regular --faixas 8 \
  --eventos-por-minuto 0 --ruido 0 --status-segundos 0 --quadros "$tmp/quadros.txt" >"$tmp/simulador.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -e "$tmp/trabalho/ttyS1" ] && break; sleep 0.1; done
(cd "$tmp/trabalho" && exec env SERIAL_DEVICE="$tmp/trabalho/ttyS1" GPIO_ROOT="$tmp/trabalho/gpio" "$bin/collector" \
  >/dev/null 2>"$tmp/collector.err") &
pids+=($!)

contadores() {  # statements of web's user, of the collector's
  "${mysql[@]}" -N -B -e "SELECT
      (SELECT COALESCE(SUM(SELECT_COMMANDS + UPDATE_COMMANDS + OTHER_COMMANDS), 0) FROM information_schema.USER_STATISTICS WHERE USER = 'estacao_site'),
      (SELECT COALESCE(SUM(SELECT_COMMANDS + UPDATE_COMMANDS + OTHER_COMMANDS), 0) FROM information_schema.USER_STATISTICS WHERE USER = 'estacao')"
}
passagens() { "${mysql[@]}" -N -B bench_aovivo -e "SELECT COUNT(*) FROM leituras_trafego"; }

token=$(curl -s -D - -o /dev/null -d "username=admin&password=$senha" "http://127.0.0.1:$porta/login" |
  sed -n 's/^Set-Cookie: iot_session=\([0-9a-f]*\);.*/\1/p')
[ -n "$token" ] || { echo "login failed" >&2; exit 1; }
echo "== live page, $(git rev-parse --short HEAD), $(nproc) cores, ${segundos} s per phase, board at 384 frames/s on 8 lanes"
sleep 5  # the collector settles
fase() {  # viewers
  local n=$1 antes depois p0 p1 t0 t1
  read -r e0 q0 < <(contadores); p0=$(passagens); t0=$(date +%s.%N)
  if [ "$n" = 0 ]; then
    sleep "$segundos"
  else
    local outros=()
    for (( i=1; i<n; i++ )); do
      python3 bench/aovivo/leitor.py "$porta" "iot_session=$token" "$((segundos + 10))" "$tmp/fluxo-$n-$i.json" &
      outros+=($!)
    done
    node bench/aovivo/medir.mjs "http://127.0.0.1:$porta" "$senha" "$segundos" "$tmp/medidas-$n.json"
    for p in "${outros[@]}"; do wait "$p"; done
  fi
  read -r e1 q1 < <(contadores); p1=$(passagens); t1=$(date +%s.%N)
  awk -v n="$n" -v e="$((e1 - e0))" -v q="$((q1 - q0))" -v p="$((p1 - p0))" -v t0="$t0" -v t1="$t1" 'BEGIN {
    s = t1 - t0
    printf "-- %d viewer(s): %.0f s, passages stored %.1f/s; statements/s on the database: web %.1f, collector (and this script) %.1f\n", n, s, p / s, e / s, q / s
  }'
  if [ "$n" != 0 ]; then
    local fluxos=("$tmp"/fluxo-"$n"-*.json)
    [ -e "${fluxos[0]}" ] || fluxos=()
    python3 bench/aovivo/atraso.py "$tmp/quadros.txt" "$tmp/medidas-$n.json" "${fluxos[@]}"
  fi
}
fase 0
fase 1
fase 10
echo "web: $(awk '/^VmRSS/ {print "RSS " $2 " kB"}; /^VmHWM/ {print "peak " $2 " kB"}' "/proc/${pids[0]}/status" | paste -sd' ')"
grep -c 'AO VIVO' "$tmp/web.err" >/dev/null && grep 'AO VIVO' "$tmp/web.err" | tail -5 || true
