#!/usr/bin/env bash
# Builds `web` and the spreadsheet export benchmark, starts a private MariaDB
# in a temporary directory, runs the benchmark and stops the server.
#   bench/web_planilha/run.sh   (BUILD_DIR, BENCH_TAMANHOS may be set)
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"

construir web bench_planilha
iniciar_banco web-planilha
BENCH_DB_HOST=127.0.0.1 BENCH_DB_PORT=$porta_db BENCH_DB_USER=estacao BENCH_DB_PASS=estacao \
  "$build/bin/bench_planilha"
