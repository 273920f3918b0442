#!/usr/bin/env bash
# The site under attack, and beside the server it replaced. Builds `web`
# (Release, build-bench/) and the previous server (the cpp-httplib build of
# commit a9ae1c6, in its own worktree under /tmp/web-antigo unless ANTIGO
# names a built program), starts a private MariaDB, and runs, on loopback:
#
#  1. throughput of both servers, one after the other, on /dashboard (with a
#     session) and a static file: wrk -c16 for DURATION_S each;
#  2. the new server under attack, with wrk on /dashboard beside it:
#     a. 500 slow clients and 4 header floods from one address (127.0.0.2);
#     b. the same spread over 32 addresses (127.0.0.2 ... 127.0.0.33), so the
#        total limit and the idle time-out are what hold; a fresh client
#        (curl) tries to get in during the attack.
#     Peak resident memory (VmHWM) of `web` after each.
#  3. export storms, with 300 000 passages stored, against this build and the
#     one before its defences (ANTES, default commit 1756f5f, built in
#     /tmp/web-antes): 16 loops of "start an export, read the head, hang up"
#     from 127.0.0.2, and 250 slow readers of exports from 50 addresses
#     (bench/web/exportador.py), with wrk on
#     /dashboard and on the health check /api/estacao/banco beside them;
#     peak and after-burst memory of `web`;
#  4. 1 000 slow heads from 64 addresses (127.0.0.10 ... 127.0.0.73), same
#     two builds, wrk on /dashboard beside it; 20 fresh clients (curl from
#     127.0.0.200, 2 s limit each) try to get in during the attack.
#
#   bench/web/ataque.sh [DURATION_S]    (default 10)
#   SO_NOVOS=1 bench/web/ataque.sh     runs only 3 and 4
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$(pwd)
duracao=${1:-10}

command -v wrk >/dev/null || scripts/install-deps.sh wrk
command -v curl >/dev/null || scripts/install-deps.sh curl
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DESTACAO_TESTS=OFF -DESTACAO_BENCH=OFF >/dev/null
cmake --build build-bench --target web -j4 >/dev/null
antes=${ANTES:-/tmp/web-antes/build-bench/bin/web}
if [ ! -x "$antes" ]; then
  [ -d /tmp/web-antes ] || git worktree add /tmp/web-antes 1756f5f >/dev/null
  cmake -S /tmp/web-antes -B /tmp/web-antes/build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DESTACAO_TESTS=OFF -DESTACAO_BENCH=OFF >/dev/null
  cmake --build /tmp/web-antes/build-bench --target web -j4 >/dev/null
fi
antigo=${ANTIGO:-/tmp/web-antigo/build-bench/bin/web}
if [ -z "${SO_NOVOS:-}" ] && [ ! -x "$antigo" ]; then
  [ -d /tmp/web-antigo ] || git worktree add /tmp/web-antigo a9ae1c6 >/dev/null
  cmake -S /tmp/web-antigo -B /tmp/web-antigo/build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DESTACAO_TESTS=OFF -DESTACAO_BENCH=OFF >/dev/null
  cmake --build /tmp/web-antigo/build-bench --target web -j4 >/dev/null
fi

tmp=$(mktemp -d /tmp/estacao-ataque-web.XXXXXX)
pid_web=""
parar_web() {
  if [ -n "$pid_web" ]; then kill "$pid_web" 2>/dev/null || true; wait "$pid_web" 2>/dev/null || true; fi
  pid_web=""
}
parar() {
  parar_web
  "$raiz/scripts/db.sh" stop "$tmp/db" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap parar EXIT

porta_db=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$tmp/db")
mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$porta_db" -uestacao -pestacao -e "CREATE DATABASE bench_web"
mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$porta_db" -uestacao -pestacao bench_web < sql/schema.sql
mkdir -p "$tmp/trabalho"
ln -s "$raiz/templates" "$tmp/trabalho/templates"
ln -s "$raiz/static" "$tmp/trabalho/static"

# Starts program $1 on a free port; sets porta, pid_web and token.
iniciar_web() {
  # Below the ephemeral range: the attackers' many closed connections hold
  # ephemeral ports (TIME_WAIT) that a listener on every address would meet.
  porta=$(python3 -c '
import random, socket
while True:
    p = random.randint(20000, 29999)
    s = socket.socket(socket.AF_INET6)
    try:
        s.bind(("::", p)); print(p); break
    except OSError:
        pass
    finally:
        s.close()')
  (
    cd "$tmp/trabalho"
    export DB_HOST=127.0.0.1 DB_PORT=$porta_db DB_USER=estacao DB_PASS=estacao DB_NAME=bench_web
    export API_PORT=$porta ADMIN_PASSWORD=Bench1234
    exec "$1" >/dev/null 2>>"$tmp/web.err"
  ) &
  pid_web=$!
  for _ in $(seq 1 300); do curl -fs -o /dev/null "http://127.0.0.1:$porta/static/css/estacao.css" && break; sleep 0.1; done
  token=$(curl -s -m 10 -D - -o /dev/null -d "username=admin&password=Bench1234" "http://127.0.0.1:$porta/login" |
    sed -n 's/^Set-Cookie: iot_session=\([0-9a-f]*\);.*/\1/p' || true)
  [ -n "$token" ] || { echo "login failed" >&2; tail -20 "$tmp/web.err" >&2; exit 1; }
}
rss() { awk '/^VmRSS/ {print $2 " kB"}' "/proc/$pid_web/status"; }
pico() { awk '/^VmHWM/ {print $2 " kB"}' "/proc/$pid_web/status"; }
resumo_wrk() { grep -E "Requests/sec|^ +50%|^ +99%|Socket errors|Non-2xx" || true; }

echo "== $(git rev-parse --short HEAD) against a9ae1c6, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -z "${SO_NOVOS:-}" ]; then
for nome in novo antigo; do
  programa=$raiz/build-bench/bin/web
  [ "$nome" = antigo ] && programa=$antigo
  iniciar_web "$programa"
  echo
  echo "== 1. $nome: GET /dashboard (session), wrk -t4 -c16 -d${duracao}s"
  wrk -t4 -c16 -d"${duracao}s" --latency -H "Cookie: iot_session=$token" "http://127.0.0.1:$porta/dashboard" | resumo_wrk
  echo "== 1. $nome: GET /static/css/estacao.css"
  wrk -t4 -c16 -d"${duracao}s" --latency "http://127.0.0.1:$porta/static/css/estacao.css" | resumo_wrk
  echo "RSS $(rss), peak $(pico)"
  parar_web
done

origens_espalhadas=$(python3 -c 'print(",".join("127.0.0.%d" % i for i in range(2, 34)))')
for cenario in "a:127.0.0.2" "b:$origens_espalhadas"; do
  rotulo=${cenario%%:*}
  origens=${cenario#*:}
  iniciar_web "$raiz/build-bench/bin/web"
  echo
  echo "== 2$rotulo. 500 slow clients + 4 header floods from $(echo "$origens" | tr ',' '\n' | wc -l) address(es); wrk beside them"
  echo "RSS at rest $(rss)"
  # wrk connects first and keeps its 16 connections alive; the attack follows.
  wrk -t4 -c16 -d"$((duracao + 4))s" --latency -H "Cookie: iot_session=$token" "http://127.0.0.1:$porta/dashboard" \
    >"$tmp/wrk.out" &
  pid_wrk=$!
  sleep 1
  python3 bench/web/atacante.py "$porta" --lentos 500 --inundacao 4 --origens "$origens" --duracao "$((duracao + 2))" \
    >"$tmp/atacante.out" &
  pid_atacante=$!
  sleep $((duracao / 2))
  echo "fresh client (from 127.0.0.200) during the attack: $(curl -s --interface 127.0.0.200 -o /dev/null -m 5 -w '%{http_code} in %{time_total}s' \
    -H "Cookie: iot_session=$token" "http://127.0.0.1:$porta/dashboard" || echo ' (no reply)')"
  echo "open connections of web now: $(ls -l /proc/$pid_web/fd 2>/dev/null | grep -c socket)"
  wait "$pid_atacante" || true
  wait "$pid_wrk" || true
  resumo_wrk <"$tmp/wrk.out"
  cat "$tmp/atacante.out"
  echo "RSS after $(rss), peak $(pico)"
  parar_web
done
fi

# 3 and 4: this build and the one before its defences.
mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$porta_db" -uestacao -pestacao bench_web -e \
  "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms,
   data_hora_registro) SELECT seq % 65536, 1 + seq % 8, 100 + seq % 300, 2, 200 + seq % 500,
   TIMESTAMP('2026-01-01 00:00:00') + INTERVAL (seq * 60) SECOND FROM seq_0_to_299999"
alvo_exportacao="/api/passagens/csv?inicio=2026-01-01T00:00&fim=2026-12-31T23:59"
origens_leitores=$(python3 -c 'print(",".join("127.0.0.%d" % i for i in range(100, 150)))')
origens_64=$(python3 -c 'print(",".join("127.0.0.%d" % i for i in range(10, 74)))')
for nome in novo antes; do
  programa=$raiz/build-bench/bin/web
  [ "$nome" = antes ] && programa=$antes
  iniciar_web "$programa"
  outro=$(curl -s -D - -o /dev/null -d "username=admin&password=Bench1234" "http://127.0.0.1:$porta/login" |
    sed -n 's/^Set-Cookie: iot_session=\([0-9a-f]*\);.*/\1/p')
  echo
  echo "== 3. $nome: export storm (16 loops + 250 slow readers), wrk -c8 on /dashboard and on /api/estacao/banco"
  echo "RSS at rest $(rss)"
  wrk -t2 -c8 -d"$((duracao + 4))s" --latency -H "Cookie: iot_session=$token" "http://127.0.0.1:$porta/dashboard" \
    >"$tmp/wrk.out" &
  pid_wrk=$!
  wrk -t2 -c8 -d"$((duracao + 4))s" --latency "http://127.0.0.1:$porta/api/estacao/banco" >"$tmp/wrk2.out" &
  pid_wrk2=$!
  sleep 1
  python3 bench/web/exportador.py "$porta" "$token" "$alvo_exportacao" --lacos 16 --lentos 0 --origens 127.0.0.2 --duracao "$((duracao + 2))" \
    >"$tmp/exp1.out" &
  pid_exp1=$!
  python3 bench/web/exportador.py "$porta" "$outro" "$alvo_exportacao" --lacos 0 --lentos 250 --origens "$origens_leitores" --duracao "$((duracao + 2))" \
    >"$tmp/exp2.out" &
  pid_exp2=$!
  wait "$pid_exp1" "$pid_exp2" || true
  wait "$pid_wrk" "$pid_wrk2" || true
  echo "/dashboard:"; resumo_wrk <"$tmp/wrk.out"
  echo "/api/estacao/banco:"; resumo_wrk <"$tmp/wrk2.out"
  echo "loops: $(cat "$tmp/exp1.out")"
  echo "slow readers: $(cat "$tmp/exp2.out")"
  echo "RSS right after $(rss), peak $(pico)"
  sleep 5
  echo "RSS 5 s later $(rss)"
  parar_web

  iniciar_web "$programa"
  echo
  echo "== 4. $nome: 1 000 slow heads from 64 addresses; wrk -c16 on /dashboard beside them"
  wrk -t4 -c16 -d"$((duracao + 4))s" --latency -H "Cookie: iot_session=$token" "http://127.0.0.1:$porta/dashboard" \
    >"$tmp/wrk.out" &
  pid_wrk=$!
  sleep 1
  python3 bench/web/atacante.py "$porta" --lentos 1000 --inundacao 0 --origens "$origens_64" --duracao "$((duracao + 2))" \
    >"$tmp/atacante.out" &
  pid_atacante=$!
  sleep 3
  dentro=0
  for _ in $(seq 1 20); do
    codigo=$(curl -s --interface 127.0.0.200 -o /dev/null -m 2 -w '%{http_code}' "http://127.0.0.1:$porta/static/css/estacao.css" || true)
    [ "$codigo" = 200 ] && dentro=$((dentro + 1))
    sleep 0.2
  done
  echo "fresh clients answered within 2 s: $dentro of 20"
  wait "$pid_atacante" || true
  wait "$pid_wrk" || true
  resumo_wrk <"$tmp/wrk.out"
  cat "$tmp/atacante.out"
  echo "RSS after $(rss), peak $(pico)"
  parar_web
done
