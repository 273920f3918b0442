#!/usr/bin/env bash
# Installs the Debian packages the station needs, only those still missing (a
# machine that has them all is left alone).
#
#   scripts/install-deps.sh           what building and running the station
#                                     needs (the demo, scripts/run.sh)
#   scripts/install-deps.sh --testes  everything every pass of the test command
#                                     needs, in one go, before any build starts:
#                                     the base set, the browser tests (chromium,
#                                     node, the npm packages of tests/browser,
#                                     poppler-utils to read the printed report),
#                                     LibreOffice's spreadsheet (headless) to
#                                     open the pt-BR exports,
#                                     the package checks (lintian, systemd's
#                                     analyzer), and the armhf pass (the armhf
#                                     architecture, its :armhf libraries, the
#                                     cross toolchain, qemu-user)
#   scripts/install-deps.sh --placa   what the emulated-board test
#                                     (scripts/test-placa.sh) needs besides the
#                                     base set: mmdebstrap, qemu-user through
#                                     binfmt_misc, qemu-system-arm, socat
#   scripts/install-deps.sh PKG...    these packages
#
# With ESTACAO_SEM_INSTALAR=1 (set by the test command once its install step is
# done) nothing is installed: packages still missing are named and the script
# fails. Installing while another pass compiles can change the system headers
# under that build, so no pass installs anything on its own.
set -euo pipefail
cd "$(dirname "$0")/.."

base=(
  build-essential cmake ninja-build pkg-config
  libmariadb-dev mariadb-server mariadb-client
  libmicrohttpd-dev libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev libkainjow-mustache-dev
  libcrypt-dev libfmt-dev
  util-linux procps openssl ca-certificates curl python3 tzdata
)
pacotes_testes=(libgtest-dev libgmock-dev googletest lintian systemd gzip file chromium libreoffice-calc-nogui poppler-utils)
# libmariadb-dev:armhf cannot be installed beside its amd64 twin (both ship
# /usr/bin/mariadb_config): the armhf pass unpacks its files into its build
# folder, and only the runtime is installed here.
pacotes_armhf=(
  crossbuild-essential-armhf qemu-user
  libmariadb3:armhf libmicrohttpd-dev:armhf libcpp-httplib-dev:armhf libcurl4-openssl-dev:armhf libfmt-dev:armhf
  libcrypt-dev:armhf libgtest-dev:armhf libgmock-dev:armhf libssl-dev:armhf zlib1g-dev:armhf
)

pacotes_placa=(
  mmdebstrap qemu-user-static binfmt-support arch-test qemu-system-arm socat e2fsprogs bc
  crossbuild-essential-armhf
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

faltando() {  # prints the packages of "$@" that are not installed
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

atualizado=0
instalar() {  # installs the missing ones of "$@"
  local faltam
  mapfile -t faltam < <(faltando "$@")
  [ ${#faltam[@]} -eq 0 ] && return 0
  if [ "${ESTACAO_SEM_INSTALAR:-}" = 1 ]; then
    echo "install-deps: pacotes ausentes depois da instalação inicial: ${faltam[*]}" >&2
    return 1
  fi
  echo "Instalando pacotes: ${faltam[*]}"
  if [ "$atualizado" = 0 ]; then
    "${sudo_cmd[@]}" apt-get update -qq
    atualizado=1
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${faltam[@]}"
}

if [ "${1:-}" = --placa ]; then
  instalar "${base[@]}" "${pacotes_placa[@]}"
  exit 0
fi
if [ "${1:-}" != --testes ]; then
  if [ $# -gt 0 ]; then instalar "$@"; else instalar "${base[@]}"; fi
  exit 0
fi

# Everything for the test command.
instalar "${base[@]}" "${pacotes_testes[@]}"
# node and npm may already come from another source; only what is missing comes
# from Debian.
command -v node >/dev/null || instalar nodejs
command -v npm >/dev/null || instalar npm
if [ ! -d tests/browser/node_modules/playwright-core ] || [ ! -d tests/browser/node_modules/axe-core ]; then
  if [ "${ESTACAO_SEM_INSTALAR:-}" = 1 ]; then
    echo "install-deps: tests/browser/node_modules ausente depois da instalação inicial" >&2
    exit 1
  fi
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi

# The armhf pass. A machine that cannot have these (no armhf in its sources)
# still runs every other pass: the armhf script then says why it skips.
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  if [ "${ESTACAO_SEM_INSTALAR:-}" != 1 ]; then
    "${sudo_cmd[@]}" dpkg --add-architecture armhf
    atualizado=0
  fi
fi
if dpkg --print-foreign-architectures | grep -qx armhf; then
  instalar "${pacotes_armhf[@]}" ||
    echo "install-deps: pacotes armhf indisponíveis; o passo armhf será pulado" >&2
fi
exit 0
