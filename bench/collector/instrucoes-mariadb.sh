#!/usr/bin/env bash
# Instructions MariaDB spends per passage the collector stores, counted by
# callgrind on the host's mariadbd (hardware counters are not available to
# perf in this virtual machine). The server runs under callgrind with the
# counting off; each measurement zeroes the counters, counts, and dumps.
#   bench/collector/instrucoes-mariadb.sh    (BENCH_PASSAGENS: passages of the long run, default 1500;
#                                            BENCH_OCIOSO: seconds of the idle measurement, default 20)
# Two runs of the real collector (native, not counted) against that server
# and the simulated board (100 evenly spaced passages a second, no noise, no
# events), with N/3 and N passages: the difference of the server's totals over
# the difference of the passages. The server's idle work (its background
# threads, counted alone for BENCH_OCIOSO seconds) is also taken out, by the
# difference of the runs' durations, for a second figure.
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"
scripts/install-deps.sh valgrind

construir collector simulador-placa
# The data directory and users as every test server's, then the same server
# started again under callgrind (InnoDB's io_uring, which valgrind does not
# follow, replaced by its own I/O threads; the pool's address space reserved
# at its size, not the default maximum valgrind cannot map).
iniciar_banco mariadb
"$raiz/scripts/db.sh" stop "$tmp/db"
db=$tmp/db
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$tmp/cg.%p" \
  "$(command -v mariadbd || echo /usr/sbin/mariadbd)" --no-defaults --datadir="$db/data" --socket="$db/sock" \
  --pid-file="$db/pid" --tmpdir="$db/tmp" --port="$porta_db" --bind-address=127.0.0.1 --user="$(id -un)" \
  --skip-name-resolve --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=2 --max-connections=500 \
  --innodb-use-native-aio=0 --innodb-buffer-pool-size-max=128M \
  --log-error="$db/error.log" >"$tmp/valgrind.log" 2>&1 &
servidor=$!
pids+=("$servidor")
sql=(mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$porta_db" -u estacao -pestacao)
for _ in $(seq 1 600); do
  "${sql[@]}" -e "SELECT 1" >/dev/null 2>&1 && break
  kill -0 "$servidor" 2>/dev/null || { tail -n 5 "$db/error.log" >&2; echo "mariadbd sob callgrind terminou" >&2; exit 1; }
  sleep 0.5
done
"${sql[@]}" -e "CREATE DATABASE IF NOT EXISTS estacao"
"${sql[@]}" estacao <sql/schema.sql

# Counts from zero until the given command ends; prints the server's instructions.
contar() {
  callgrind_control --zero "$servidor" >/dev/null
  callgrind_control --instr=on "$servidor" >/dev/null
  "$@"
  callgrind_control --instr=off "$servidor" >/dev/null
  rm -f "$tmp"/cg."$servidor".*
  callgrind_control --dump "$servidor" >/dev/null
  local arquivo
  for _ in $(seq 1 100); do
    arquivo=$(ls -t "$tmp"/cg."$servidor".* 2>/dev/null | head -n 1 || true)
    [ -n "$arquivo" ] && grep -q '^totals:' "$arquivo" && break
    sleep 0.2
  done
  sed -n 's/^totals: \([0-9]*\).*/\1/p' "$arquivo"
}

source "$(dirname "$0")/passagens.sh"
rodar() { passar_pelo_coletor "$tmp/r$1" "$1"; }  # passages: stores them through the collector
medir() {  # passages: prints "instructions rows seconds"
  "${sql[@]}" estacao -e "TRUNCATE leituras_trafego; TRUNCATE eventos_sistema; DELETE FROM progresso_coletor"
  local inicio fim ir
  inicio=$(date +%s.%N)
  ir=$(contar rodar "$1")
  fim=$(date +%s.%N)
  gravadas=$("${sql[@]}" -N estacao -e "SELECT COUNT(*) FROM leituras_trafego")
  echo "$ir $gravadas $(awk -v a="$inicio" -v b="$fim" 'BEGIN { printf "%.1f", b - a }')"
}

ocioso_s=${BENCH_OCIOSO:-20}
ocioso=$(contar sleep "$ocioso_s")
longo=${BENCH_PASSAGENS:-1500}
read -r ir1 n1 s1 < <(medir $((longo / 3)))
read -r ir2 n2 s2 < <(medir "$longo")
echo "ocioso: $ocioso instruções em $ocioso_s s"
echo "curta: $n1 passagens, $ir1 instruções, $s1 s; longa: $n2 passagens, $ir2 instruções, $s2 s"
awk -v a="$ir1" -v b="$ir2" -v n="$n1" -v m="$n2" -v sa="$s1" -v sb="$s2" -v o="$ocioso" -v os="$ocioso_s" 'BEGIN {
  printf "mariadbd: %.0f instruções por passagem gravada (diferença das duas)\n", (b - a) / (m - n)
  printf "mariadbd: %.0f sem o trabalho ocioso (%.0f instruções por segundo)\n", (b - a - o / os * (sb - sa)) / (m - n), o / os
}'
