#!/usr/bin/env bash
# Builds everything and runs every test: a normal build and an address +
# undefined-behaviour sanitizer build, both against a private MariaDB server
# started here on a free loopback port and stopped at the end; and a
# thread-sanitizer build for the tests of the programs with threads (label
# "threads": collector, uploader, web and the shared database pool).
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)

scripts/install-deps.sh

# Tests and the test database server run in one zone with a non-zero offset,
# so offset mistakes show.
export TZ=${ESTACAO_TZ_TESTES:-America/Sao_Paulo}
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DESTACAO_SANITIZE=ON -DESTACAO_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DESTACAO_TSAN=ON -DESTACAO_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs"

tmp=$(mktemp -d /tmp/estacao-testes.XXXXXX)
parar() {
  "$raiz/scripts/db.sh" stop "$tmp/db" || true
  rm -rf "$tmp"
}
trap parar EXIT
porta=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$tmp/db")
export TEST_DB_HOST=127.0.0.1 TEST_DB_PORT=$porta TEST_DB_USER=estacao TEST_DB_PASS=estacao
export TEST_DB_DIR="$tmp/db"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=suppressions=$raiz/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

paralelo=$(( jobs > 4 ? jobs : 4 ))
# The whole-station runs (label ponta_a_ponta) take several minutes of real
# time: they run in the normal build only, beside the other passes. A failed
# one fails the test command.
ctest --test-dir build -L ponta_a_ponta -j 2 --output-on-failure >"$tmp/ponta_a_ponta.log" 2>&1 &
pid_estacao=$!
echo "== testes (build normal)"
status=0
ctest --test-dir build -j "$paralelo" --output-on-failure -LE ponta_a_ponta || status=1
echo "== testes (address + undefined sanitizers)"
ctest --test-dir build-asan -j "$paralelo" --output-on-failure -LE ponta_a_ponta || status=1
echo "== testes (thread sanitizer)"
# Reports go to files, one per process, so a race in a program a test runs
# fails the command too, even where the test only reads the program's log or
# the program ends with _Exit (which skips the sanitizer's exit status).
mkdir "$tmp/tsan"
TSAN_OPTIONS="suppressions=$raiz/tests/tsan.supp:log_path=$tmp/tsan/relatorio:halt_on_error=0:second_deadlock_stack=1" \
  ctest --test-dir build-tsan -j "$paralelo" --output-on-failure -L threads -LE ponta_a_ponta || status=1
if compgen -G "$tmp/tsan/relatorio.*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  cat "$tmp/tsan"/relatorio.*
  status=1
fi
echo "== testes da estação inteira (build normal)"
wait "$pid_estacao" || status=1
cat "$tmp/ponta_a_ponta.log"
[ "$status" = 0 ] || exit 1
for extra in scripts/test-*.sh; do
  [ -e "$extra" ] || continue
  echo "== $extra"
  "$extra"
done
