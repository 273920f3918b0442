#!/usr/bin/env bash
# Builds the amd64 Debian package and checks it with Debian's own tools:
# lintian (any error or warning fails; the package's overrides carry their
# reasons), and systemd-analyze's exposure score of every unit (above 3
# fails). The scores of every unit are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)
build=${ESTACAO_BUILD_PACOTE:-$raiz/build}

scripts/install-deps.sh lintian systemd gzip

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
rm -f "$build"/estacao_*_amd64.deb
cmake --build "$build" -j "${ESTACAO_JOBS:-$(nproc)}" --target package >/dev/null
pacote=$(ls "$build"/estacao_*_amd64.deb)
echo "pacote: $pacote"

status=0
echo "== lintian"
lintian --fail-on error,warning --display-level '>=warning' "$pacote" 2>&1 |
  grep -v '^running with root privileges is not recommended!$' || true
lintian --fail-on error,warning "$pacote" >/dev/null 2>&1 || { echo "lintian: erros ou avisos"; status=1; }

echo "== systemd-analyze security (exposição; cada unidade precisa de <= 3)"
for arquivo in packaging/systemd/*.service; do
  unidade=$(basename "$arquivo" .service)
  nota=$(systemd-analyze security --offline=yes "$arquivo" 2>/dev/null | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
  echo "$unidade: ${nota:-?}"
  systemd-analyze security --offline=yes --threshold=30 "$arquivo" >/dev/null 2>&1 ||
    { echo "$unidade: exposição acima de 3"; status=1; }
done
exit "$status"
