#!/usr/bin/env bash
# Instructions the collector spends per stored passage, counted by callgrind
# on the host build. Seconds on the emulated board are not a board's seconds;
# an instruction count carries over to an ARMv7 core far better.
#   bench/collector/instrucoes.sh    (BENCH_PASSAGENS: passages of the long run, default 3000)
# Two runs of the real collector against a private MariaDB and the simulated
# board (100 evenly spaced passages a second, no noise, no events), with N/3
# and N passages; the difference of their totals over the difference of their
# passages leaves start-up and the final drain out.
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"
scripts/install-deps.sh valgrind

construir collector simulador-placa
iniciar_banco collector
sql=(mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$porta_db" -u estacao -pestacao)
"${sql[@]}" -e "CREATE DATABASE IF NOT EXISTS estacao"
"${sql[@]}" estacao <sql/schema.sql

source "$(dirname "$0")/passagens.sh"
rodar() {  # passages: prints "instructions rows"
  local dir=$tmp/r$1
  "${sql[@]}" estacao -e "TRUNCATE leituras_trafego; TRUNCATE eventos_sistema; DELETE FROM progresso_coletor"
  passar_pelo_coletor "$dir" "$1" valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out"
  echo "$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$dir/cg.out") $gravadas"
}

longo=${BENCH_PASSAGENS:-3000}
read -r ir1 n1 < <(rodar $((longo / 3)))
read -r ir2 n2 < <(rodar "$longo")
echo "curta: $n1 passagens, $ir1 instruções; longa: $n2 passagens, $ir2 instruções"
awk -v a="$ir1" -v b="$ir2" -v n="$n1" -v m="$n2" \
  'BEGIN { printf "collector: %.0f instruções por passagem gravada (diferença das duas)\n", (b - a) / (m - n) }'
