#!/usr/bin/env bash
# Cross-builds the station for ARMv7 (Debian armhf), runs the unit tests that
# need no database under qemu-arm, and builds the armhf Debian package
# (build-armhf/estacao_<version>_armhf.deb).
#
# Installs what is missing (the armhf architecture, the cross toolchain,
# qemu-user and the :armhf development packages), unless the test command's
# install step has run (ESTACAO_SEM_INSTALAR=1; it installs them all before
# any build). When they cannot be had on this machine it says why and exits 0;
# any other failure fails.
#
#   scripts/test-armhf.sh [--so-pacote | --com-banco]
#     --so-pacote   only the programs and the package, no test program (what
#                   scripts/test-placa.sh installs on the emulated board)
#     --com-banco   every test program, those that need the database too, run
#                   under qemu-arm with ctest (whole-station runs left out)
#                   against the MariaDB of TEST_DB_* or, unset, a private one
#                   started here (TZ=America/Sao_Paulo); then the package
#   ESTACAO_JOBS=N  parallel compile jobs (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)
build=$raiz/build-armhf
so_pacote=0
com_banco=0
case "${1:-}" in
  --so-pacote) so_pacote=1 ;;
  --com-banco) com_banco=1 ;;
  "") ;;
  *) echo "opção desconhecida: $1" >&2; exit 2 ;;
esac
jobs=${ESTACAO_JOBS:-$(nproc)}

pular() {
  echo "test-armhf: PULADO — $*"
  exit 0
}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || pular "sem root nem sudo para instalar o toolchain armhf"
  sudo_cmd=(sudo)
fi

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  [ "${ESTACAO_SEM_INSTALAR:-}" = 1 ] && pular "a arquitetura armhf não foi instalada pelo passo inicial"
  "${sudo_cmd[@]}" dpkg --add-architecture armhf
  "${sudo_cmd[@]}" apt-get update -qq || pular "apt-get update falhou depois de acrescentar armhf"
fi

# libmariadb-dev cannot be installed beside its amd64 twin (it ships
# /usr/bin/mariadb_config), so only its runtime is installed and the
# development files are unpacked into the build folder below.
pacotes=(
  crossbuild-essential-armhf qemu-user pkg-config
  libmariadb3:armhf libmicrohttpd-dev:armhf libcpp-httplib-dev:armhf libcurl4-openssl-dev:armhf libfmt-dev:armhf
  libcrypt-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libssl-dev:armhf zlib1g-dev:armhf
  nlohmann-json3-dev libkainjow-mustache-dev file
)
scripts/install-deps.sh "${pacotes[@]}" || pular "não foi possível instalar: ${pacotes[*]}"
command -v arm-linux-gnueabihf-g++ >/dev/null || pular "arm-linux-gnueabihf-g++ ausente"
command -v qemu-arm >/dev/null || pular "qemu-arm ausente"

extra=$build/armhf-extra
if [ ! -f "$extra/lib/pkgconfig/libmariadb.pc" ]; then
  rm -rf "$extra"
  mkdir -p "$extra/debs" "$extra/lib/pkgconfig"
  # apt's download user must be able to write here.
  chmod 0777 "$extra/debs"
  (cd "$extra/debs" && apt-get download -q libmariadb-dev:armhf libmariadb3:armhf >/dev/null 2>&1) ||
    pular "apt-get download libmariadb-dev:armhf falhou"
  for deb in "$extra"/debs/*.deb; do dpkg-deb -x "$deb" "$extra/root"; done
  cat > "$extra/lib/pkgconfig/libmariadb.pc" <<PC
includedir=$extra/root/usr/include/mariadb
libdir=$extra/root/usr/lib/arm-linux-gnueabihf

Name: libmariadb
Version: armhf
Description: MariaDB Connector/C (armhf, unpacked)
Cflags: -I\${includedir}
Libs: -L\${libdir} -lmariadb
PC
fi

echo "== armhf: compilando"
export ESTACAO_ARMHF_EXTRA=$extra
# The loader and C library of libc6:armhf, which the :armhf libraries were
# built against (the cross toolchain's older copy crashes threaded programs).
export QEMU_LD_PREFIX=/
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$raiz/packaging/armhf.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DESTACAO_TESTS=ON -DESTACAO_BENCH=OFF >/dev/null
# The test programs that reach neither a database nor a built program: the
# only ones run here, so the only ones built (with the programs).
sem_banco=()
for fonte in tests/*_test.cpp; do
  if grep -qE 'BancoTeste|TesteAmostras|WebTeste|ProcessoTeste|caminhoPrograma|Banco::preparar' "$fonte"; then continue; fi
  sem_banco+=("$(basename "$fonte" .cpp)")
done
if [ "$so_pacote" = 1 ]; then
  cmake --build "$build" -j "$jobs" --target programas
  echo "== armhf: pacote"
  rm -f "$build"/estacao_*_armhf.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  pacote=$(ls "$build"/estacao_*_armhf.deb)
  file "$build/bin/collector" | grep -q 'ARM' || { echo "collector não é ARM: $(file "$build/bin/collector")"; exit 1; }
  echo "pacote: $pacote"
  exit 0
fi
if [ "$com_banco" = 1 ]; then
  cmake --build "$build" -j "$jobs"
  banco_proprio=""
  if [ -z "${TEST_DB_PORT:-}" ]; then
    export TZ=America/Sao_Paulo
    banco_proprio=$(mktemp -d /tmp/estacao-armhf-db.XXXXXX)
    trap 'scripts/db.sh stop "$banco_proprio" >/dev/null 2>&1 || true; rm -rf "$banco_proprio"' EXIT
    porta=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$banco_proprio")
    export TEST_DB_HOST=127.0.0.1 TEST_DB_PORT=$porta TEST_DB_USER=estacao TEST_DB_PASS=estacao TEST_DB_DIR=$banco_proprio
  fi
  echo "== armhf: todos os testes (banco em ${TEST_DB_HOST:-127.0.0.1}:$TEST_DB_PORT), sob qemu-arm"
  # The two tests qemu-user cannot pass are left out (see below).
  status=0
  ctest --test-dir "$build" -j "${ESTACAO_JOBS:-4}" --output-on-failure -LE ponta_a_ponta \
    -E '^Comando(Saida)?\.ProgramaInexistenteEErro$' >"$build/ctest-com-banco.log" 2>&1 || status=1
  grep -E 'tests passed|tests failed' "$build/ctest-com-banco.log" || true
  if [ "$status" != 0 ]; then sed -n '/The following tests FAILED/,$p' "$build/ctest-com-banco.log"; fi
  echo "== armhf: pacote"
  rm -f "$build"/estacao_*_armhf.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  exit "$status"
fi
cmake --build "$build" -j "$jobs" --target programas "${sem_banco[@]}"

# qemu-user runs posix_spawn's child as a plain fork, so a program that cannot
# be executed is not reported back as an error there: those cases are left out.
filtro='-Comando.ProgramaInexistenteEErro:ComandoSaida.ProgramaInexistenteEErro'
echo "== armhf: testes sem banco, sob qemu-arm"
falhas=0
executados=0
for nome in "${sem_banco[@]}"; do
  [ -x "$build/bin/$nome" ] || { echo "ausente: $build/bin/$nome"; falhas=$((falhas + 1)); continue; }
  executados=$((executados + 1))
  if qemu-arm "$build/bin/$nome" --gtest_brief=1 --gtest_filter="$filtro" > "$build/$nome.log" 2>&1; then
    echo "ok      $nome ($(grep -oE '[0-9]+ tests? from [0-9]+ test suites? ran' "$build/$nome.log" | head -1))"
  else
    echo "FALHOU  $nome"
    tail -n 30 "$build/$nome.log"
    falhas=$((falhas + 1))
  fi
done
[ "$executados" -gt 0 ] || { echo "nenhum programa de teste sem banco encontrado"; exit 1; }

# What runs on the board must really be ARM code.
file "$build/bin/collector" | grep -q 'ARM' || { echo "collector não é ARM: $(file "$build/bin/collector")"; exit 1; }

echo "== armhf: pacote"
(cd "$build" && cpack -G DEB >/dev/null)
pacote=$(ls "$build"/estacao_*_armhf.deb)
dpkg-deb -f "$pacote" Architecture | grep -qx armhf
echo "pacote: $pacote"

if [ "$falhas" -gt 0 ]; then
  echo "test-armhf: $falhas programa(s) de teste falharam"
  exit 1
fi
echo "test-armhf: $executados programas de teste passaram sob qemu-arm"
