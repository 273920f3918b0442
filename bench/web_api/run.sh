#!/usr/bin/env bash
# Builds `web` and the site API benchmark, starts a private MariaDB in a
# temporary directory, runs the benchmark and stops the server.
#   bench/web_api/run.sh        (BUILD_DIR, BENCH_PEDIDOS may be set)
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$(pwd)
build=${BUILD_DIR:-build}
export TZ=${TZ:-America/Sao_Paulo}

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target web bench_web_api

tmp=$(mktemp -d /tmp/bench-web-api.XXXXXX)
parar() {
  "$raiz/scripts/db.sh" stop "$tmp/db" || true
  rm -rf "$tmp"
}
trap parar EXIT
porta=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$tmp/db")
BENCH_DB_HOST=127.0.0.1 BENCH_DB_PORT=$porta BENCH_DB_USER=estacao BENCH_DB_PASS=estacao \
  "$build/bin/bench_web_api"
