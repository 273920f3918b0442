#!/usr/bin/env bash
# Browser tests of the administration site: Debian's chromium, driven by
# playwright-core, against the built `web` program on a private MariaDB.
# Installs what is missing, starts everything in a temporary directory, runs
# every tests/browser/*.test.mjs and stops what it started.
#
#   scripts/test-browser.sh [FILTER]    FILTER: a regular expression on test names
#   SCREENSHOT_DIR=dir scripts/test-browser.sh   also keeps the screenshots
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)
export TZ=${TZ:-America/Sao_Paulo}

faltam=()
[ -x /usr/bin/chromium ] || faltam+=(chromium)
command -v node >/dev/null || faltam+=(nodejs)
command -v npm >/dev/null || faltam+=(npm)
command -v curl >/dev/null || faltam+=(curl)
# A machine may already carry node and npm from another package source; only
# what is missing comes from Debian.
if [ ${#faltam[@]} -gt 0 ]; then scripts/install-deps.sh "${faltam[@]}"; fi
(
  cd tests/browser
  if [ ! -d node_modules/playwright-core ] || [ ! -d node_modules/axe-core ]; then
    if [ "${ESTACAO_SEM_INSTALAR:-}" = 1 ]; then
      echo "tests/browser/node_modules ausente depois da instalação inicial" >&2
      exit 1
    fi
    npm ci --no-audit --no-fund --loglevel=error
  fi
)

web=${WEB_BIN:-$raiz/build/bin/web}
if [ ! -x "$web" ]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build --target web
fi

tmp=$(mktemp -d /tmp/estacao-navegador.XXXXXX)
pid_web=""
parar() {
  if [ -n "$pid_web" ]; then
    kill "$pid_web" 2>/dev/null || true
    wait "$pid_web" 2>/dev/null || true
  fi
  "$raiz/scripts/db.sh" stop "$tmp/db" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap parar EXIT

porta_db=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$tmp/db")
mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$porta_db" -uestacao -pestacao \
  -e "CREATE DATABASE estacao_navegador CHARACTER SET utf8mb4"
mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$porta_db" -uestacao -pestacao estacao_navegador < sql/schema.sql

trabalho=$tmp/trabalho
mkdir -p "$trabalho/amostras" "$tmp/bin"
# Power actions reach a fake sudo that only records its arguments, and the
# network page writes its interface file inside the temporary directory.
printf '#!/bin/sh\necho "$*" >> "%s"\n' "$tmp/sudo.log" > "$tmp/bin/sudo"
chmod +x "$tmp/bin/sudo"
ln -s "$raiz/templates" "$trabalho/templates"
ln -s "$raiz/static" "$trabalho/static"
porta_web=$(scripts/porta-livre.py)
senha=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')

(
  cd "$trabalho"
  export DB_HOST=127.0.0.1 DB_PORT=$porta_db DB_USER=estacao DB_PASS=estacao DB_NAME=estacao_navegador
  export API_PORT=$porta_web ADMIN_PASSWORD=$senha AMOSTRAS_PATH=$trabalho/amostras
  export PATH="$tmp/bin:$PATH" ETH0_INTERFACE_FILE=$tmp/eth0
  exec "$web" >"$tmp/web.out" 2>"$tmp/web.err"
) &
pid_web=$!

pronto=0
for _ in $(seq 1 200); do
  if curl -fs -o /dev/null "http://127.0.0.1:$porta_web/static/css/estacao.css"; then pronto=1; break; fi
  kill -0 "$pid_web" 2>/dev/null || break
  sleep 0.1
done
if [ "$pronto" != 1 ]; then
  echo "web did not start:" >&2
  cat "$tmp/web.err" >&2
  echo "0 passed, 1 failed"
  exit 1
fi

status=0
WEB_URL="http://127.0.0.1:$porta_web" ADMIN_PASSWORD="$senha" SCREENSHOT_DIR="${SCREENSHOT_DIR:-}" \
  DB_HOST=127.0.0.1 DB_PORT=$porta_db DB_USER=estacao DB_PASS=estacao DB_NAME=estacao_navegador \
  SUDO_REGISTRO="$tmp/sudo.log" AMOSTRAS_PATH="$trabalho/amostras" DB_DIR="$tmp/db" \
  node tests/browser/run.mjs "$@" || status=$?
if [ "$status" != 0 ]; then
  echo "--- web log" >&2
  tail -n 40 "$tmp/web.err" >&2
fi
exit "$status"
