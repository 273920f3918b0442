#!/usr/bin/env bash
# The collector's ingest and the sampler's backlog walk on the old layout of
# the passage and event tables and on the layout of sql/schema.sql, one after
# the other, so the storage figures have their speed figures beside them.
#   bench/armazenamento/ingestao_e_caminhada.sh
#   BENCH_RODADAS (default 5), BENCH_DIAS (30), BENCH_PASSAGENS (500000)
#   ORDEM="atual antigo"   the layouts and their order (default "antigo atual")
#   SO=amostrador|coletor  only one of the two benchmarks
# The old layout is sql/schema.sql with the two tables as the station first
# shipped them (INT columns, no compression) and without their conversion.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BENCH_RODADAS=${BENCH_RODADAS:-5} BENCH_DIAS=${BENCH_DIAS:-30} BENCH_PASSAGENS=${BENCH_PASSAGENS:-500000}
antigo=$(mktemp /tmp/esquema-antigo.XXXXXX.sql)
trap 'rm -f "$antigo"' EXIT
python3 - "$antigo" <<'PY'
import sys
s = open("sql/schema.sql").read()
inicio = s.index("CREATE TABLE IF NOT EXISTS leituras_trafego (")
fim = s.index("CREATE TABLE IF NOT EXISTS dicionario_eventos")
antigas = open("tests/apoio/layout_antigo.sql").read() + "\n"
open(sys.argv[1], "w").write(s[:inicio] + antigas + s[fim:])
PY

amostrador() {
  bash -c 'set -euo pipefail; source bench/comum/preparar.sh; construir bench_sampler >/dev/null; iniciar_banco sampler
    BENCH_DB_HOST=127.0.0.1 BENCH_DB_PORT=$porta_db BENCH_DB_USER=estacao BENCH_DB_PASS=estacao "$build/bin/bench_sampler"'
}
for layout in ${ORDEM:-antigo atual}; do
  if [ $layout = antigo ]; then export BENCH_ESQUEMA=$antigo; else unset BENCH_ESQUEMA; fi
  echo "=== layout: $layout"
  if [ "${SO:-coletor}" = coletor ]; then
    saida=$(bench/collector/run.sh 2>&1) || { echo "$saida" | tail -20; exit 1; }
    grep -E "bare INSERT|end to end|backlog" <<<"$saida"
  fi
  if [ "${SO:-amostrador}" = amostrador ]; then
    saida=$(amostrador 2>&1) || { echo "$saida" | tail -20; exit 1; }
    grep -E "^round|^days|^median" <<<"$saida"
  fi
done
