#!/usr/bin/env bash
# A private MariaDB server in a directory of our own, on a loopback TCP port.
#
#   scripts/db.sh start DIR [PORT]   start (initialising DIR on first use); prints PORT
#   scripts/db.sh stop DIR           stop the server started in DIR
#
# DB_OPCOES adds server options (word-split), also for the first initialisation:
# e.g. "--innodb-log-file-size=8M" for a data directory on a small file system.
# The server runs as the invoking user, listens on 127.0.0.1 only and accepts
# user "estacao" with password "estacao" (set DB_USER/DB_PASS to change them on
# first start). Its time zone is the caller's TZ.
set -euo pipefail

acao=${1:?usage: db.sh start|stop DIR [PORT]}
dir=$(realpath -m "${2:?usage: db.sh start|stop DIR [PORT]}")
usuario=${DB_USER:-estacao}
senha=${DB_PASS:-estacao}

mariadbd=$(command -v mariadbd || echo /usr/sbin/mariadbd)
install_db=$(command -v mariadb-install-db || echo /usr/bin/mariadb-install-db)


case "$acao" in
start)
  mkdir -p "$dir"
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    cat "$dir/port"
    exit 0
  fi
  porta=${3:-}
  if [ -z "$porta" ] && [ -f "$dir/port" ]; then porta=$(cat "$dir/port"); fi
  if [ -z "$porta" ]; then porta=$("$(dirname "$0")/porta-livre.py"); fi
  echo "$porta" > "$dir/port"
  # Temporary tables in a directory of the server's own, for the setup run as
  # for the server: every server removes the "#sql" files it finds in its
  # temporary directory when it starts, so servers sharing /tmp pull each
  # other's temporary tables away (a setup run then fails with "Unknown table
  # 'mysql.tmp_user_sys'", a running server may crash).
  mkdir -p "$dir/tmp"
  novo=0
  if [ ! -d "$dir/data/mysql" ]; then
    novo=1
    if ! "$install_db" --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --user="$(id -un)" \
      --auth-root-authentication-method=socket --skip-test-db ${DB_OPCOES:-} >"$dir/install.log" 2>&1; then
      echo "mariadb-install-db failed; see $dir/install.log" >&2
      # The cause, then the end of the log (mostly the program's general advice).
      grep -E 'ERROR|\[(ERROR|Warning)\]' "$dir/install.log" >&2 || true
      tail -n 5 "$dir/install.log" >&2 || true
      rm -rf "$dir/data"
      exit 1
    fi
  fi
  "$mariadbd" --no-defaults --datadir="$dir/data" --socket="$dir/sock" --pid-file="$dir/pid" \
    --tmpdir="$dir/tmp" --port="$porta" --bind-address=127.0.0.1 --user="$(id -un)" --skip-name-resolve \
    --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=2 --max-connections=500 \
    --log-error="$dir/error.log" ${DB_OPCOES:-} >/dev/null 2>&1 &
  for _ in $(seq 1 300); do
    if mariadb --no-defaults --protocol=socket --socket="$dir/sock" -uroot -e "SELECT 1" >/dev/null 2>&1; then
      break
    fi
    sleep 0.1
  done
  if ! mariadb --no-defaults --protocol=socket --socket="$dir/sock" -uroot -e "SELECT 1" >/dev/null 2>&1; then
    echo "MariaDB did not start; see $dir/error.log" >&2
    tail -n 20 "$dir/error.log" >&2 || true
    exit 1
  fi
  if [ "$novo" = 1 ]; then
    mariadb --no-defaults --protocol=socket --socket="$dir/sock" -uroot <<SQL
CREATE USER IF NOT EXISTS '$usuario'@'%' IDENTIFIED BY '$senha';
GRANT ALL PRIVILEGES ON *.* TO '$usuario'@'%' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  fi
  echo "$porta"
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 300); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    rm -f "$dir/pid"
  fi
  ;;
*)
  echo "usage: db.sh start|stop DIR [PORT]" >&2
  exit 2
  ;;
esac
