#!/usr/bin/env bash
# Throughput, latency and memory of the administration server under wrk on
# loopback: a protected page (/dashboard, with a session) and a static file
# (/static/css/estacao.css). Builds `web` (Release) into build-bench, starts a
# private MariaDB and the server in a temporary directory, and stops both.
#
#   bench/web/bench.sh [DURATION_S] [CONNECTIONS] [WRK_THREADS]   (defaults 10 16 4)
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$(pwd)
duracao=${1:-10}
conexoes=${2:-16}
threads=${3:-4}

command -v wrk >/dev/null || scripts/install-deps.sh wrk
command -v curl >/dev/null || scripts/install-deps.sh curl
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DESTACAO_TESTS=OFF -DESTACAO_BENCH=OFF >/dev/null
cmake --build build-bench --target web >/dev/null

tmp=$(mktemp -d /tmp/estacao-bench-web.XXXXXX)
pid_web=""
parar() {
  if [ -n "$pid_web" ]; then kill "$pid_web" 2>/dev/null || true; wait "$pid_web" 2>/dev/null || true; fi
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
porta=$("$raiz/scripts/porta-livre.py")
(
  cd "$tmp/trabalho"
  export DB_HOST=127.0.0.1 DB_PORT=$porta_db DB_USER=estacao DB_PASS=estacao DB_NAME=bench_web
  export API_PORT=$porta ADMIN_PASSWORD=Bench1234
  exec "$raiz/build-bench/bin/web" >/dev/null 2>"$tmp/web.err"
) &
pid_web=$!
for _ in $(seq 1 100); do curl -fs -o /dev/null "http://127.0.0.1:$porta/static/css/estacao.css" && break; sleep 0.1; done

rss() { awk '/^VmRSS/ {print $2 " kB"}' "/proc/$pid_web/status"; }
pico() { awk '/^VmHWM/ {print $2 " kB"}' "/proc/$pid_web/status"; }

token=$(curl -s -D - -o /dev/null -d "username=admin&password=Bench1234" "http://127.0.0.1:$porta/login" |
  sed -n 's/^Set-Cookie: iot_session=\([0-9a-f]*\);.*/\1/p')
[ -n "$token" ] || { echo "login failed" >&2; cat "$tmp/web.err" >&2; exit 1; }

echo "== web $(git rev-parse --short HEAD), $(nproc) cores, wrk -t$threads -c$conexoes -d${duracao}s"
echo "RSS at rest (after start-up and one login): $(rss)"

echo
echo "== protected page: GET /dashboard with a session"
wrk -t"$threads" -c"$conexoes" -d"${duracao}s" --latency -H "Cookie: iot_session=$token" "http://127.0.0.1:$porta/dashboard"
echo "RSS after: $(rss); peak: $(pico)"

echo
echo "== static file: GET /static/css/estacao.css"
wrk -t"$threads" -c"$conexoes" -d"${duracao}s" --latency "http://127.0.0.1:$porta/static/css/estacao.css"
echo "RSS after: $(rss); peak: $(pico)"
sleep 6
echo "RSS at rest again (keep-alive connections closed): $(rss)"
