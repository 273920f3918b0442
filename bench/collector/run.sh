#!/usr/bin/env bash
# Builds the collector and its benchmark, starts a private MariaDB in a
# temporary directory, runs the benchmark and stops the server.
#   bench/collector/run.sh            (BUILD_DIR, BENCH_QUADROS, BENCH_RODADAS may be set)
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"

construir collector bench_collector
iniciar_banco collector
BENCH_DB_HOST=127.0.0.1 BENCH_DB_PORT=$porta_db BENCH_DB_USER=estacao BENCH_DB_PASS=estacao \
  "$build/bin/bench_collector"
