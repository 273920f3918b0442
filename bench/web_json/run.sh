#!/usr/bin/env bash
# Builds and runs the body-decoding benchmark (no database needed).
#   bench/web_json/run.sh        (BUILD_DIR; BENCH_MAX_ORDENADO: largest body
#                                 parsed with the order-keeping type, default 30000)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4 --target bench_web_json
"$build/bin/bench_web_json"
