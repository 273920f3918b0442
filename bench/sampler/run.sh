#!/usr/bin/env bash
# Builds the sampler benchmark, starts a private MariaDB in a temporary
# directory, runs the benchmark at full size and at half the windows and half
# the passages (to show how time grows), and stops the server.
#   bench/sampler/run.sh       (BUILD_DIR, BENCH_RODADAS may be set)
set -euo pipefail
cd "$(dirname "$0")/../.."
raiz=$(pwd)
build=${BUILD_DIR:-build}
export TZ=${TZ:-America/Sao_Paulo}

scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target bench_sampler

tmp=$(mktemp -d /tmp/bench-sampler.XXXXXX)
parar() {
  "$raiz/scripts/db.sh" stop "$tmp/db" || true
  rm -rf "$tmp"
}
trap parar EXIT
porta=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$tmp/db")
export BENCH_DB_HOST=127.0.0.1 BENCH_DB_PORT=$porta BENCH_DB_USER=estacao BENCH_DB_PASS=estacao
for tamanho in "30 500000" "15 250000" "30 250000"; do
  set -- $tamanho
  echo "== $1 days, $2 passages"
  BENCH_DIAS=$1 BENCH_PASSAGENS=$2 "$build/bin/bench_sampler"
done
