#!/usr/bin/env bash
# Builds everything and runs every test: a normal build and an address +
# undefined-behaviour sanitizer build, both against a private MariaDB server
# started here on a free loopback port and stopped at the end; a
# thread-sanitizer build for the tests of the programs with threads (label
# "threads": collector, uploader, web and the shared database pool); then the
# extra scripts (scripts/test-armhf.sh, test-browser.sh, test-pacote.sh; the
# board test, scripts/test-placa.sh, is a script of its own).
#
# Most of the test time is real time (outages, minute boundaries, traffic),
# not CPU, so the passes overlap:
#   1. the normal build, alone, with every core;
#   2. then at once: the normal tests and the whole-station runs; the
#      sanitizer builds one after the other; the armhf cross build. All at the
#      caller's priority: the tests wait on no time the machine does not
#      promise, and a build at a lower priority than a busy machine's other
#      work barely moves (under eight busy loops a nice-19 build took most of
#      an hour);
#   3. each sanitizer pass as soon as its build is done; the browser and
#      package checks once the normal tests are done.
# Each pass writes a log of its own; the logs are printed whole, in a fixed
# order, once everything has ended, with the seconds each pass took. Any
# failed pass fails the command.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)

# Everything every pass needs is installed here, before any build starts: an
# install while a build runs can change the system headers under it. From
# here on no pass installs anything (a package still missing fails its pass).
scripts/install-deps.sh --testes
export ESTACAO_SEM_INSTALAR=1

# Tests and the test database server run in one zone with a non-zero offset,
# so offset mistakes show.
export TZ=${ESTACAO_TZ_TESTES:-America/Sao_Paulo}
jobs=$(nproc)
inicio=$SECONDS

tmp=$(mktemp -d /tmp/estacao-testes.XXXXXX)
pids=()
parar() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "$raiz/scripts/db.sh" stop "$tmp/db" || true
  rm -rf "$tmp"
}
trap parar EXIT

# Every pass, with its title: the order in which the logs, the times and the
# failures are printed at the end.
passes=(build_asan build_tsan normal asan tsan estacao extras armhf)
titulo() {
  case $1 in
    build_asan) echo "build address + undefined sanitizers" ;;
    build_tsan) echo "build thread sanitizer" ;;
    normal) echo "testes (build normal)" ;;
    asan) echo "testes (address + undefined sanitizers)" ;;
    tsan) echo "testes (thread sanitizer)" ;;
    estacao) echo "testes da estação inteira (build normal)" ;;
    extras) echo "scripts/test-browser.sh, scripts/test-pacote.sh" ;;
    armhf) echo "scripts/test-armhf.sh" ;;
  esac
}

# Runs a pass in the background: its output to $tmp/<name>.log, its exit
# status to $tmp/<name>.status, its seconds to $tmp/<name>.segundos.
passo() {
  local nome=$1
  shift
  (
    set +e
    local t0=$SECONDS
    "$@" >"$tmp/$nome.log" 2>&1
    local s=$?
    echo $((SECONDS - t0)) >"$tmp/$nome.segundos"
    echo "$s" >"$tmp/$nome.status"
  ) &
  pids+=($!)
}

# Waits for a pass's status file (the pass's process may be waited on
# elsewhere) and returns its status.
esperar_passo() {
  while [ ! -e "$tmp/$1.status" ]; do sleep 1; done
  return "$(cat "$tmp/$1.status")"
}

# The first line of a build's log that says why it failed.
primeiro_erro() {
  grep -m1 -E -e ': (fatal )?error: ' -e '^FAILED: ' -e 'CMake Error' -e 'undefined reference' "$1" || tail -n 1 "$1"
}

echo "== build normal"
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null &&
       cmake --build build -j "$jobs"; } >"$tmp/build_normal.log" 2>&1; then
  cat "$tmp/build_normal.log"
  echo "== resumo das falhas"
  echo "-- build_normal: $(primeiro_erro "$tmp/build_normal.log")"
  grep -E -A6 -e ': (fatal )?error: ' "$tmp/build_normal.log" | head -n 40 || true
  exit 1
fi
tail -n 1 "$tmp/build_normal.log"
segundos_build=$((SECONDS - inicio))

porta=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$tmp/db")
export TEST_DB_HOST=127.0.0.1 TEST_DB_PORT=$porta TEST_DB_USER=estacao TEST_DB_PASS=estacao
export TEST_DB_DIR="$tmp/db"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=suppressions=$raiz/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

paralelo=$(( jobs > 4 ? jobs : 4 ))

# Normal build: the tests, and beside them the whole-station runs (label
# ponta_a_ponta, minutes of real time but little CPU, normal build only), all
# four at once.
passo normal ctest --test-dir build -j "$paralelo" --output-on-failure -LE ponta_a_ponta
passo estacao ctest --test-dir build -L ponta_a_ponta -j 4 --output-on-failure

# The extra scripts. The armhf cross build starts now. The others (browser and package checks, which
# need only the normal build) start once the normal tests are done and the
# armhf script is past its package installs (apt takes one installer at a
# time), and run one after the other.
if [ -e scripts/test-armhf.sh ]; then passo armhf scripts/test-armhf.sh; fi
extras() {
  local s=0 extra
  esperar_passo normal || true
  while [ -e scripts/test-armhf.sh ] && [ ! -e "$tmp/armhf.status" ] &&
    ! grep -qs -e '^== armhf: compilando' -e '^test-armhf: PULADO' "$tmp/armhf.log"; do
    sleep 1
  done
  for extra in scripts/test-browser.sh scripts/test-pacote.sh; do
    echo "== $extra ($((SECONDS - inicio)) s desde o início)"
    "$extra" || s=1
  done
  return "$s"
}
passo extras extras

# The sanitizer builds, one after the other, each pass starting once its
# build is done. The
# thread-sanitizer build takes only the test programs it runs.
compilar() {
  local dir=$1 opcao=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$opcao" -DESTACAO_BENCH=OFF >/dev/null &&
    cmake --build "$dir" -j "$jobs" "$@"
}
passo build_asan compilar build-asan -DESTACAO_SANITIZE=ON
esperar_passo build_asan && passo asan ctest --test-dir build-asan -j "$paralelo" --output-on-failure -LE ponta_a_ponta
passo build_tsan compilar build-tsan -DESTACAO_TSAN=ON --target testes_threads
# Thread-sanitizer reports go to files, one per process, so a race in a
# program a test runs fails the command too, even where the test only reads
# the program's log or the program ends with _Exit (which skips the
# sanitizer's exit status).
# Programs that tests run as the unprivileged service user write there too,
# and read the suppressions from there (a checkout may be closed to them).
mkdir "$tmp/tsan"
chmod 0711 "$tmp"
chmod 1777 "$tmp/tsan"
install -m 0644 tests/tsan.supp "$tmp/tsan/supressoes"
esperar_passo build_tsan &&
  passo tsan env TSAN_OPTIONS="suppressions=$tmp/tsan/supressoes:log_path=$tmp/tsan/relatorio:halt_on_error=0:second_deadlock_stack=1" \
    ctest --test-dir build-tsan -j "$paralelo" --output-on-failure -L threads -LE ponta_a_ponta

status=0
for nome in "${passes[@]}"; do
  titulo=$(titulo "$nome")
  if [ "$nome" = armhf ] && [ ! -e scripts/test-armhf.sh ]; then continue; fi
  if [ ! -e "$tmp/$nome.log" ]; then
    # A pass that never started: its build failed.
    echo "== $titulo: não executado"
    status=1
    continue
  fi
  esperar_passo "$nome" || status=1
  echo "== $titulo"
  cat "$tmp/$nome.log"
  if [ "$(cat "$tmp/$nome.status")" != 0 ]; then
    echo "== $titulo: FALHOU"
    status=1
  fi
done
if compgen -G "$tmp/tsan/relatorio.*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  cat "$tmp/tsan"/relatorio.*
  status=1
fi

echo "== tempos (s): build normal $segundos_build"
for nome in "${passes[@]}"; do
  if [ -e "$tmp/$nome.segundos" ]; then echo "   $nome $(cat "$tmp/$nome.segundos")"; fi
done
echo "   total $((SECONDS - inicio))"

# What failed, once more at the very end, where a reader of only the output's
# tail finds it: each failed pass with its failed tests and their failures.
if [ "$status" != 0 ]; then
  echo "== resumo das falhas"
  for nome in "${passes[@]}"; do
    [ -e "$tmp/$nome.status" ] || continue
    [ "$(cat "$tmp/$nome.status")" = 0 ] && continue
    case $nome in
      build_*) echo "-- $nome (status $(cat "$tmp/$nome.status")): $(primeiro_erro "$tmp/$nome.log")" ;;
      *) echo "-- $nome (status $(cat "$tmp/$nome.status"))" ;;
    esac
    grep -E -e '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Child aborted)\)' \
      -e '\[  FAILED  \] [A-Za-z]' -e 'FALHOU' -e '^(not ok|FAIL)\b' "$tmp/$nome.log" | sort -u | head -n 30 || true
    grep -E -A6 -e ': Failure$' -e ': error: ' -e '^(ERROR|==[0-9]+==ERROR)' "$tmp/$nome.log" | head -n 60 || true
  done
  if compgen -G "$tmp/tsan/relatorio.*" >/dev/null; then
    echo "-- ThreadSanitizer: $(cat "$tmp/tsan"/relatorio.* | grep -c '^WARNING') relatórios"
    grep -h -A3 '^WARNING' "$tmp/tsan"/relatorio.* | head -n 40
  fi
  exit 1
fi
