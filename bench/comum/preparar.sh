# The common start of the benchmark run scripts; sourced by bench/<area>/run.sh
# right after `set -euo pipefail`. On sourcing it goes to the source tree and
# installs missing packages, and sets
#   raiz    the source tree (also the working directory)
#   build   the build directory: BUILD_DIR, default build
#   TZ      exported; America/Sao_Paulo unless set
# Then the script calls
#   construir ALVO...    configures the build (RelWithDebInfo) and builds the targets
#   iniciar_banco NOME   starts a private MariaDB (user and password "estacao") in
#                        a fresh temporary directory tmp=/tmp/bench-NOME.XXXXXX and
#                        sets porta_db; on exit the processes listed in pids are
#                        killed, the server is stopped and tmp is removed.
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
raiz=$(pwd)
build=${BUILD_DIR:-build}
export TZ=${TZ:-America/Sao_Paulo}

scripts/install-deps.sh
scripts/install-deps.sh libgtest-dev libgmock-dev googletest  # the build configures the tests too

construir() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target "$@"
}

pids=()
parar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$raiz/scripts/db.sh" stop "$tmp/db" || true
  rm -rf "$tmp"
}

iniciar_banco() {
  tmp=$(mktemp -d "/tmp/bench-$1.XXXXXX")
  trap parar EXIT
  porta_db=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$tmp/db")
}
