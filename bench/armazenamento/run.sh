#!/usr/bin/env bash
# Stored bytes per passage and per event, old layout against the candidates and
# the layout of sql/schema.sql, and the time sql/schema.sql takes to convert a
# database of the old layout.
#   bench/armazenamento/run.sh [PASSAGENS...]   (default: 1000000)
#   EVENTOS=N     events generated for the event figures (default 1000000)
#   CANDIDATOS=0  measure only the old layout and sql/schema.sql's
#   CANDIDATOS="NAME..."  only these candidates (names in `candidatos` below)
#   CONVERSAO=0   skip the conversion timing
# Rows are generated inside the server (sequence engine), in time order: a busy
# eight-lane site of 190000 vehicles a day, shaped by the simulator's daily
# volume curve (perfil.py), all rows consolidated but the last 1000.
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"
iniciar_banco armazenamento
aqui=$raiz/bench/armazenamento
dados=$tmp/db/data
cli=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$porta_db" -uestacao -pestacao)
sql() { "${cli[@]}" -N -B "$@"; }

passagens=("$@")
[ ${#passagens[@]} -gt 0 ] || passagens=(1000000)
eventos=${EVENTOS:-1000000}

# The layout the station shipped before this change (shared with the
# conversion test): its two statements, without their ";".
{ read -r -d ";" antigo_passagens; read -r -d ";" antigo_eventos; } < <(grep -v '^--' "$raiz/tests/apoio/layout_antigo.sql")
# Narrow columns within the ranges the frames carry; the old indexes.
estreito_passagens="CREATE TABLE leituras_trafego (
  id INT NOT NULL AUTO_INCREMENT, id_mensagem SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  numero_faixa TINYINT UNSIGNED NOT NULL, tempo_velocidade_ms SMALLINT UNSIGNED NOT NULL,
  quantidade_eixos TINYINT UNSIGNED NOT NULL DEFAULT 0, tempo_ocupacao_ms SMALLINT UNSIGNED NOT NULL,
  data_hora_registro DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  consolidado TINYINT NOT NULL DEFAULT 0, ignorado TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (id), KEY idx_leituras_pendentes (consolidado, data_hora_registro),
  KEY idx_leituras_faixa (numero_faixa, data_hora_registro), KEY idx_leituras_data (data_hora_registro)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"

# The narrow layout, page compressed, with one index left out: the share of
# each index in the stored size.
sem() { local t=${estreito_passagens/ KEY $1 ($2),/}; echo "${t/, KEY $1 ($2)/}"; }

# Candidates: name and the passages table's statement (events keep their own).
declare -A candidatos=(
  [antigo]="$antigo_passagens"
  [estreito]="$estreito_passagens"
  [estreito_compressed8]="$estreito_passagens ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=8"
  [estreito_compressed4]="$estreito_passagens ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=4"
  [estreito_page_compressed]="$estreito_passagens PAGE_COMPRESSED=1"
  [estreito_page_compressed_nivel1]="$estreito_passagens PAGE_COMPRESSED=1 PAGE_COMPRESSION_LEVEL=1"
  [estreito_page_compressed_nivel9]="$estreito_passagens PAGE_COMPRESSED=1 PAGE_COMPRESSION_LEVEL=9"
  [pc_sem_idx_leituras_pendentes]="$(sem idx_leituras_pendentes 'consolidado, data_hora_registro') PAGE_COMPRESSED=1"
  [pc_sem_idx_leituras_faixa]="$(sem idx_leituras_faixa 'numero_faixa, data_hora_registro') PAGE_COMPRESSED=1"
  [pc_sem_idx_leituras_data]="$(sem idx_leituras_data data_hora_registro) PAGE_COMPRESSED=1"
  [antigo_compressed4]="$antigo_passagens ROW_FORMAT=COMPRESSED KEY_BLOCK_SIZE=4"
)
ordem=(antigo estreito estreito_compressed8 estreito_compressed4 estreito_page_compressed
       estreito_page_compressed_nivel1 estreito_page_compressed_nivel9
       pc_sem_idx_leituras_pendentes pc_sem_idx_leituras_faixa pc_sem_idx_leituras_data antigo_compressed4)
case ${CANDIDATOS:-1} in
  1) ;;
  0) ordem=(antigo) ;;
  *) read -r -a ordem <<<"$CANDIDATOS" ;;
esac

# The generated traffic, once, in time order.
gerar_fonte() {
  local n=$1 dias=$(( $1 / 190000 + 1 ))
  sql -e "DROP DATABASE IF EXISTS fonte; CREATE DATABASE fonte"
  sql fonte -e "CREATE TABLE perfil (minuto SMALLINT NOT NULL PRIMARY KEY, quantidade INT NOT NULL)"
  python3 "$aqui/perfil.py" 190000 | sql fonte
  sql fonte -e "CREATE TABLE passagens (
      id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, numero_faixa INT, tempo_velocidade_ms INT,
      quantidade_eixos INT, tempo_ocupacao_ms INT, data_hora_registro DATETIME) ENGINE=InnoDB"
  # One day a statement: each sorts only its own 190000 rows.
  for d in $(seq 0 $((dias - 1))); do
    sql fonte -e "INSERT INTO passagens (numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, data_hora_registro)
      SELECT 1 + FLOOR(RAND() * 8),
             ROUND(14400 / (45 + RAND() * 75)),
             IF(RAND() < 0.1, 2 + FLOOR(RAND() * 8), 2),
             ROUND((3.5 + RAND() * 2 + IF(RAND() < 0.1, RAND() * 15, 0)) * 3600 / (45 + RAND() * 75)),
             t
      FROM (SELECT TIMESTAMP('2026-01-01') + INTERVAL $d DAY + INTERVAL p.minuto MINUTE
                   + INTERVAL FLOOR((s.seq - 1) * 60 / p.quantidade) SECOND AS t
            FROM perfil p JOIN seq_1_to_400 s ON s.seq <= p.quantidade) x
      ORDER BY t"
  done
  # Ids have gaps (auto-increment is reserved in blocks): keep the first n rows.
  sql fonte -e "DELETE FROM passagens WHERE id > (SELECT id FROM (SELECT id FROM passagens ORDER BY id LIMIT 1 OFFSET $((n - 1))) x)"
}

gerar_eventos() {
  sql fonte -e "CREATE TABLE IF NOT EXISTS eventos (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
      codigo_evento INT, data_hora_registro DATETIME) ENGINE=InnoDB;
    TRUNCATE TABLE eventos;
    INSERT INTO eventos (codigo_evento, data_hora_registro)
    SELECT 1 + FLOOR(RAND() * 9), TIMESTAMP('2026-01-01') + INTERVAL seq * 30 SECOND FROM seq_1_to_$1"
}

# Bytes the server's files take for table $2 of database $1: allocated blocks
# (what a page-compressed file really occupies) and apparent size.
arquivo() {
  sql "$1" -e "FLUSH TABLES $2 FOR EXPORT; UNLOCK TABLES" >/dev/null
  echo "$(du -B1 "$dados/$1/$2.ibd" | cut -f1) $(du -B1 --apparent-size "$dados/$1/$2.ibd" | cut -f1)"
}
catalogo() {
  sql "$1" -e "ANALYZE TABLE $2" >/dev/null
  sql -e "SELECT DATA_LENGTH, INDEX_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA = '$1' AND TABLE_NAME = '$2'"
}
por_linha() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.1f", a / n }'; }

copiar_passagens() {  # database, rows
  local tempo
  tempo=$( { /usr/bin/time -f %e "${cli[@]}" "$1" -e "INSERT INTO leituras_trafego
      (id, id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, data_hora_registro, consolidado, ignorado)
      SELECT id, id & 65535, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms, data_hora_registro,
             id <= $2 - 1000, 0 FROM fonte.passagens ORDER BY id"; } 2>&1 )
  echo "$tempo"
}
copiar_eventos() {
  sql "$1" -e "INSERT INTO eventos_sistema (id, id_mensagem, codigo_evento, data_hora_registro, enviado_servidor)
      SELECT id, id & 65535, codigo_evento, data_hora_registro, id <= $2 - 100 FROM fonte.eventos ORDER BY id"
}

medir() {  # database, table, label (rows are counted: ids of the generated rows have gaps)
  local linhas
  linhas=$(sql "$1" -e "SELECT COUNT(*) FROM $2")
  set -- "$1" "$2" "$linhas" "$3"
  read -r alocado aparente < <(arquivo "$1" "$2")
  read -r dl il < <(catalogo "$1" "$2")
  printf "| %s | %s | %d | %s | %s | %s |\n" "$4" "$2" "$3" "$(por_linha "$alocado" "$3")" \
    "$(por_linha "$aparente" "$3")" "$(por_linha $((dl + il)) "$3")"
}

echo "| layout | table | rows | B/row (file, allocated) | B/row (file, apparent) | B/row (catalogue data+index) |"
echo "|---|---|---|---|---|---|"
for n in "${passagens[@]}"; do
  gerar_fonte "$n"
  for c in "${ordem[@]}"; do
    sql -e "DROP DATABASE IF EXISTS c_$c; CREATE DATABASE c_$c CHARACTER SET utf8mb4"
    sql "c_$c" -e "${candidatos[$c]}"
    t=$(copiar_passagens "c_$c" "$n")
    medir "c_$c" leituras_trafego "$c (load ${t}s)"
    sql -e "DROP DATABASE c_$c"
  done
  # The layout sql/schema.sql makes.
  sql -e "DROP DATABASE IF EXISTS novo; CREATE DATABASE novo CHARACTER SET utf8mb4"
  sql novo < sql/schema.sql
  t=$(copiar_passagens novo "$n")
  medir novo leituras_trafego "sql/schema.sql (load ${t}s)"
  sql -e "DROP DATABASE novo"

  if [ "${CONVERSAO:-1}" = 1 ]; then
    # Old layout with these rows, then sql/schema.sql loaded onto it.
    sql -e "DROP DATABASE IF EXISTS conv; CREATE DATABASE conv CHARACTER SET utf8mb4"
    sql conv -e "$antigo_passagens; $antigo_eventos"
    copiar_passagens conv "$n" >/dev/null
    soma_antes=$(sql conv -e "SELECT COUNT(*), SUM(numero_faixa), SUM(tempo_velocidade_ms), SUM(tempo_ocupacao_ms), SUM(consolidado) FROM leituras_trafego")
    inicio=$(date +%s.%N)
    sql conv < sql/schema.sql
    fim=$(date +%s.%N)
    sql conv < sql/schema.sql
    fim2=$(date +%s.%N)
    soma_depois=$(sql conv -e "SELECT COUNT(*), SUM(numero_faixa), SUM(tempo_velocidade_ms), SUM(tempo_ocupacao_ms), SUM(consolidado) FROM leituras_trafego")
    [ "$soma_antes" = "$soma_depois" ] || { echo "conversion changed the rows: $soma_antes / $soma_depois" >&2; exit 1; }
    printf "\nconversion of %d passages by sql/schema.sql: %.1f s; loading it again: %.2f s; rows unchanged (%s)\n\n" \
      "$n" "$(echo "$fim - $inicio" | bc)" "$(echo "$fim2 - $fim" | bc)" "$soma_depois"
    sql -e "DROP DATABASE conv"
  fi
done

gerar_eventos "$eventos"
for c in antigo novo; do
  sql -e "DROP DATABASE IF EXISTS e_$c; CREATE DATABASE e_$c CHARACTER SET utf8mb4"
  if [ $c = antigo ]; then sql e_$c -e "$antigo_eventos"; else sql e_$c < sql/schema.sql; fi
  copiar_eventos e_$c "$eventos"
  medir e_$c eventos_sistema "$c"
  sql -e "DROP DATABASE e_$c"
done
