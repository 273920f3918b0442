#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, test and run.
# With arguments, installs those packages instead of the base set.
# Only missing packages are installed; a machine that has them all is left alone.
set -euo pipefail

pacotes=(
  build-essential cmake ninja-build pkg-config
  libmariadb-dev mariadb-server mariadb-client
  libmicrohttpd-dev libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev libkainjow-mustache-dev
  libcrypt-dev libfmt-dev
  libgtest-dev libgmock-dev googletest
  util-linux procps openssl ca-certificates curl python3
)
# Further packages a caller needs (browser tests, cross builds) come as arguments.
if [ $# -gt 0 ]; then
  pacotes=("$@")
fi

faltam=()
for p in "${pacotes[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    faltam+=("$p")
  fi
done
if [ ${#faltam[@]} -eq 0 ]; then
  exit 0
fi

echo "Instalando pacotes: ${faltam[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${faltam[@]}"
