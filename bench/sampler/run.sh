#!/usr/bin/env bash
# Builds the sampler benchmark, starts a private MariaDB in a temporary
# directory, runs the benchmark at full size and at half the windows and half
# the passages (to show how time grows), and stops the server.
#   bench/sampler/run.sh       (BUILD_DIR, BENCH_RODADAS may be set)
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"

construir bench_sampler
iniciar_banco sampler
export BENCH_DB_HOST=127.0.0.1 BENCH_DB_PORT=$porta_db BENCH_DB_USER=estacao BENCH_DB_PASS=estacao
for tamanho in "30 500000" "15 250000" "30 250000"; do
  set -- $tamanho
  echo "== $1 days, $2 passages"
  BENCH_DIAS=$1 BENCH_PASSAGENS=$2 "$build/bin/bench_sampler"
done
