#!/usr/bin/env bash
# The server's plan (EXPLAIN) for every statement the programs send to
# leituras_trafego and eventos_sistema, on tables of the layout of
# sql/schema.sql filled with realistic traffic: which index each one uses.
#   bench/armazenamento/planos.sh [PASSAGENS]   (default: 1000000)
# Passages: a busy eight-lane site (190000 vehicles a day, the simulator's
# daily profile, perfil.py) ending now, the last day still pending; events:
# one every 30 s over the same days, the last 100 undelivered. The statements
# are those of sampler/consultas.h,
# uploader/consultas.h and web/trafego/handler_dash.cpp, with sample parameters (the
# collector's only statements are inserts, which read no index).
set -euo pipefail
source "$(dirname "$0")/../comum/preparar.sh"
iniciar_banco planos
aqui=$raiz/bench/armazenamento
cli=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$porta_db" -uestacao -pestacao)
sql() { "${cli[@]}" -N -B "$@"; }

n=${1:-1000000}
dias=$(( n / 190000 + 1 ))
sql -e "CREATE DATABASE estacao CHARACTER SET utf8mb4"
sql estacao < sql/schema.sql
sql estacao -e "CREATE TABLE perfil (minuto SMALLINT NOT NULL PRIMARY KEY, quantidade INT NOT NULL)"
python3 "$aqui/perfil.py" 190000 | sql estacao
for d in $(seq "$dias" -1 0); do
  sql estacao -e "INSERT INTO leituras_trafego (id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos,
        tempo_ocupacao_ms, data_hora_registro, consolidado)
      SELECT FLOOR(RAND() * 65536), 1 + FLOOR(RAND() * 8), ROUND(14400 / (45 + RAND() * 75)),
             IF(RAND() < 0.1, 2 + FLOOR(RAND() * 8), 2),
             ROUND((3.5 + RAND() * 2 + IF(RAND() < 0.1, RAND() * 15, 0)) * 3600 / (45 + RAND() * 75)),
             t, t < NOW() - INTERVAL 1 DAY
      FROM (SELECT TIMESTAMP(CURDATE()) - INTERVAL $d DAY + INTERVAL p.minuto MINUTE
                   + INTERVAL FLOOR((s.seq - 1) * 60 / p.quantidade) SECOND AS t
            FROM perfil p JOIN seq_1_to_400 s ON s.seq <= p.quantidade) x
      WHERE t < NOW() ORDER BY t"
done
# Generated ids have gaps (auto-increment is reserved in blocks): count, then
# remove the oldest rows beyond n.
excesso=$(( $(sql estacao -e "SELECT COUNT(*) FROM leituras_trafego") - n ))
[ "$excesso" -ge 0 ] || excesso=0
sql estacao -e "DELETE FROM leituras_trafego ORDER BY id LIMIT $excesso;
  INSERT INTO eventos_sistema (id_mensagem, codigo_evento, data_hora_registro, enviado_servidor)
    SELECT seq & 65535, 1 + seq % 9, NOW() - INTERVAL seq * 30 SECOND, seq > 100
    FROM seq_1_to_$(( dias * 2880 ));
  ANALYZE TABLE leituras_trafego, eventos_sistema" >/dev/null
echo "$(sql estacao -e "SELECT COUNT(*), SUM(consolidado = 0) FROM leituras_trafego" | awk '{print $1 " passages, " $2 " pending"}'),"\
  "$(sql estacao -e "SELECT COUNT(*) FROM eventos_sistema") events"
echo
echo "| statement | table | type | key | rows | extra |"
echo "|---|---|---|---|---|---|"

# Retention and pruning remove the oldest day (a station at its limit does
# that once a day).
corte="'$(sql estacao -e "SELECT MIN(data_hora_registro) + INTERVAL 1 DAY FROM leituras_trafego")'"
plano() {  # name, statement
  sql estacao -e "EXPLAIN $2" | while IFS=$'\t' read -r _ _ tabela tipo _ chave _ _ linhas extra; do
    printf "| %s | %s | %s | %s | %s | %s |\n" "$1" "$tabela" "$tipo" "$chave" "$linhas" "$extra"
  done
}
plano "sampler: oldest pending passage" "SELECT data_hora_registro FROM leituras_trafego WHERE consolidado = 0 ORDER BY data_hora_registro ASC LIMIT 1"
plano "sampler: window passages" "SELECT id, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms FROM leituras_trafego WHERE data_hora_registro >= NOW() - INTERVAL 20 HOUR AND data_hora_registro < NOW() - INTERVAL 20 HOUR + INTERVAL 15 MINUTE AND consolidado + 0 = 0"
plano "sampler: pending passages before an end (classic)" "SELECT id, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms FROM leituras_trafego WHERE consolidado = 0 AND data_hora_registro < NOW() - INTERVAL 20 HOUR"
plano "sampler: consolidate a batch by id" "UPDATE leituras_trafego SET consolidado = 1, ignorado = 0 WHERE id IN (1000, 1001, 1002)"
plano "sampler: consolidate one by id (classic)" "UPDATE leituras_trafego SET consolidado = 1 WHERE id = 1000"
plano "uploader: retention of passages" "DELETE FROM leituras_trafego WHERE data_hora_registro < $corte"
plano "uploader: retention of events" "DELETE FROM eventos_sistema WHERE data_hora_registro < $corte"
plano "uploader: passages of the last day" "SELECT COUNT(*) FROM leituras_trafego WHERE data_hora_registro >= NOW() - INTERVAL 1 DAY"
plano "uploader: events of the last day" "SELECT COUNT(*) FROM eventos_sistema WHERE data_hora_registro >= NOW() - INTERVAL 1 DAY"
plano "uploader: pruning of consolidated passages" "DELETE FROM leituras_trafego WHERE consolidado = 1 AND data_hora_registro < $corte ORDER BY data_hora_registro LIMIT 10000"
plano "uploader: undelivered events" "SELECT e.id, e.codigo_evento, e.data_hora_registro, d.descricao FROM eventos_sistema e INNER JOIN dicionario_eventos d ON e.codigo_evento = d.codigo WHERE e.enviado_servidor = 0 LIMIT 100"
plano "uploader: mark events delivered" "UPDATE eventos_sistema SET enviado_servidor = 1 WHERE id IN (1, 2, 3)"
plano "web: newest passage per lane" "SELECT numero_faixa, MAX(data_hora_registro) FROM leituras_trafego WHERE numero_faixa BETWEEN 1 AND 8 GROUP BY numero_faixa"
