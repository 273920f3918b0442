#!/usr/bin/env bash
# Runs the whole station on this machine: a private MariaDB under ./var/db, the
# simulated base board on a pseudo-terminal, collector, sampler, uploader and
# the administration site, with a local stand-in of the central server. The
# data stays in ./var, so the next run finds it. Ctrl-C stops everything
# this script started, and nothing else.
#
#   scripts/run.sh [--porta N] [--duracao S] [--taxa N] [--faixas N] [--janela N]
#                  [--silenciar-faixa N] [--tagarelar-faixa N]
#     --porta N    port of the site (default 8080, or the next free one)
#     --duracao S  stop by itself after S seconds (default: run until Ctrl-C)
#     --taxa N     passages per second at the day's peak (default 5)
#     --faixas N   lanes of the simulated board (default 8)
#     --janela N   sampling window of this demo in minutes, a divisor of 60
#                  (e.g. 1: samples, charts and deliveries within minutes;
#                  default: the window already stored, 15 on a new database)
#     --silenciar-faixa N, --tagarelar-faixa N
#                  the simulated board's lane N sends nothing (a dead loop) or
#                  chatters (a loop sending short pulses): the lane health the
#                  site shows
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)

porta_site=""
duracao=0
taxa=5
faixas=8
janela=""
falhas_placa=()
while [ $# -gt 0 ]; do
  case "$1" in
    --porta) porta_site=${2:?}; shift 2 ;;
    --duracao) duracao=${2:?}; shift 2 ;;
    --taxa) taxa=${2:?}; shift 2 ;;
    --faixas) faixas=${2:?}; shift 2 ;;
    --janela) janela=${2:?}; shift 2 ;;
    --silenciar-faixa|--tagarelar-faixa) falhas_placa+=("$1" "${2:?}"); shift 2 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "opção desconhecida: $1" >&2; exit 2 ;;
  esac
done

if [ -n "$janela" ]; then
  case "$janela" in
    1|2|3|4|5|6|10|12|15|20|30|60) ;;
    *) echo "--janela: use minutos que dividem a hora (1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30 ou 60), não \"$janela\"" >&2
       exit 2 ;;
  esac
fi

scripts/install-deps.sh

# The build runs with its output in var/logs/compilacao.log while its latest
# progress line ("[12/80] Building ...") is shown: in place on a terminal,
# every few seconds otherwise. A first build is never a silent wait, and a
# failed one shows its last lines.
mkdir -p var/logs
progresso() {  # reads the build's output, shows its progress lines
  local linha ultimo=-5
  while IFS= read -r linha; do
    case "$linha" in
      \[[0-9]*/[0-9]*\]*)
        if [ -t 1 ]; then
          printf '\r\033[K  %s' "${linha:0:$(( ${COLUMNS:-100} - 4 ))}"
        elif [ $((SECONDS - ultimo)) -ge 5 ]; then
          echo "  ${linha:0:96}"
          ultimo=$SECONDS
        fi ;;
    esac
  done
  if [ -t 1 ]; then printf '\r\033[K'; fi
}
compilar() {  # what, command...
  local oque=$1; shift
  local log=var/logs/compilacao.log inicio_compilacao=$SECONDS estado
  echo "== $oque"
  set +e
  "$@" 2>&1 | tee -a "$log" | progresso
  estado=${PIPESTATUS[0]}
  set -e
  if [ "$estado" != 0 ]; then
    echo "falha ($oque); últimas linhas de $log:" >&2
    tail -n 30 "$log" >&2
    exit 1
  fi
  echo "  pronto em $((SECONDS - inicio_compilacao)) s"
}
: > var/logs/compilacao.log
compilar "configurando (build-run)" cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DESTACAO_TESTS=OFF -DESTACAO_BENCH=OFF
compilar "compilando (build-run)" cmake --build build-run --target programas
bin=$raiz/build-run/bin
for p in simulador-placa central-local collector sampler uploader web; do
  [ -x "$bin/$p" ] || { echo "programa ausente: $bin/$p" >&2; exit 1; }
done

var=$raiz/var
trabalho=$var/estacao
logs=$var/logs
mkdir -p "$var" "$trabalho/amostras" "$trabalho/gpio/gpio193" "$trabalho/gpio/gpio194" "$trabalho/bin" \
  "$trabalho/interfaces.d" "$logs"

pids=()
banco_iniciado=0
parar() {
  trap - INT TERM EXIT
  echo
  echo "== parando"
  local i
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[$i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$banco_iniciado" = 1 ]; then "$raiz/scripts/db.sh" stop "$var/db" || true; fi
}
trap parar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Database: private server in ./var/db, schema loaded (again: harmless).
if [ -f "$var/db/pid" ] && kill -0 "$(cat "$var/db/pid")" 2>/dev/null; then
  porta_banco=$(cat "$var/db/port")
else
  porta_banco=$(DB_USER=estacao DB_PASS=estacao scripts/db.sh start "$var/db")
  banco_iniciado=1
fi
mysql_cli=(mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$porta_banco" -u estacao -pestacao)
"${mysql_cli[@]}" -e "CREATE DATABASE IF NOT EXISTS estacao CHARACTER SET utf8mb4"
"${mysql_cli[@]}" estacao < sql/schema.sql
# The demo's window length, read by the sampler at each window.
if [ -n "$janela" ]; then
  "${mysql_cli[@]}" estacao -e "UPDATE configuracoes_sistema SET tempo_amostra_minutos = $janela WHERE id = 1"
fi
janela_atual=$("${mysql_cli[@]}" -N estacao -e "SELECT tempo_amostra_minutos FROM configuracoes_sistema WHERE id = 1")

# Secrets of this demo: kept under ./var (git-ignored), never built in.
aleatorio() {  # N letters and digits (from a bounded read: no pipe cut short)
  local s
  s=$(head -c 4096 /dev/urandom | LC_ALL=C tr -dc 'A-Za-z0-9')
  printf '%s' "${s:0:$1}"
}
if [ -n "${ADMIN_PASSWORD:-}" ]; then
  senha_admin=$ADMIN_PASSWORD
elif [ -s "$var/senha-admin" ]; then
  senha_admin=$(cat "$var/senha-admin")
else
  senha_admin=$(aleatorio 8)
fi
( umask 077; printf '%s\n' "$senha_admin" > "$var/senha-admin" )
if [ ! -s "$var/chave-api" ]; then
  ( umask 077; aleatorio 24 > "$var/chave-api" )
fi
chave=$(cat "$var/chave-api")

[ -n "$porta_site" ] || porta_site=$(scripts/porta-livre.py --desde 8080)
porta_central=$(scripts/porta-livre.py --desde "$(cat "$var/porta-central" 2>/dev/null || echo 18080)")
# The site's port is not bound yet: keep the stand-in off it.
if [ "$porta_central" = "$porta_site" ]; then porta_central=$(scripts/porta-livre.py --desde $((porta_site + 1))); fi
echo "$porta_central" > "$var/porta-central"
url_central="http://127.0.0.1:$porta_central"

# Power commands only leave a line in var/energia.log: the demo never halts this machine.
for comando in sudo shutdown reboot; do
  cat > "$trabalho/bin/$comando" <<FAKE
#!/bin/sh
echo "\$(date '+%Y/%m/%d %H:%M:%S') $comando \$*" >> "$var/energia.log"
FAKE
  chmod +x "$trabalho/bin/$comando"
done

ln -sfn "$raiz/templates" "$trabalho/templates"
ln -sfn "$raiz/static" "$trabalho/static"
[ -f "$trabalho/interfaces.d/eth0" ] || : > "$trabalho/interfaces.d/eth0"
# The settings of every program, written once: into .env, and given to each
# program explicitly as well, so variables of the calling shell cannot point
# it elsewhere.
configuracao=(
  DB_USER=estacao
  DB_PASS=estacao
  DB_HOST=127.0.0.1
  "DB_PORT=$porta_banco"
  DB_NAME=estacao
  "API_KEY=$chave"
  "API_URL=$url_central/api/telemetria"
  "API_PORT=$porta_site"
  "ADMIN_PASSWORD=$senha_admin"
  "AMOSTRAS_PATH=$trabalho/amostras"
  "SERIAL_DEVICE=$trabalho/ttyS1"
  "GPIO_ROOT=$trabalho/gpio"
  "ETH0_INTERFACE_FILE=$trabalho/interfaces.d/eth0"
  "WEB_REGISTROS_PASTA=$logs"
)
( umask 077; printf '%s\n' "${configuracao[@]}" > "$trabalho/.env" )

iniciar() {  # name, program, arguments...
  local nome=$1; shift
  (
    cd "$trabalho"
    exec env PATH="$trabalho/bin:$PATH" "${configuracao[@]}" "$@"
  ) >>"$logs/$nome.log" 2>&1 &
  pids+=($!)
}

esperar_linha() {  # file, text, seconds
  local i
  for (( i=0; i<$3*10; i++ )); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "$1 não mostrou \"$2\"" >&2
  return 1
}

echo "== iniciando"
: > "$logs/central-local.out"
"$bin/central-local" --porta "$porta_central" --chave "$chave" --registro "$var/central.jsonl" \
  >"$logs/central-local.out" 2>>"$logs/central-local.log" &
pids+=($!)
esperar_linha "$logs/central-local.out" ESCUTANDO 10

: > "$logs/simulador.out"
"$bin/simulador-placa" --link "$trabalho/ttyS1" --taxa "$taxa" --faixas "$faixas" "${falhas_placa[@]}" \
  >"$logs/simulador.out" 2>>"$logs/simulador.log" &
pids+=($!)
esperar_linha "$logs/simulador.out" DISPOSITIVO 10

iniciar web "$bin/web"
for _ in $(seq 1 100); do
  "${mysql_cli[@]}" -N estacao -e "SELECT COUNT(*) FROM networks" 2>/dev/null | grep -q '^[1-9]' && break
  sleep 0.1
done
# The uploader posts to the first networks row's cdn_central: point it at the stand-in.
"${mysql_cli[@]}" estacao -e \
  "UPDATE networks SET cdn_central = '127.0.0.1:$porta_central/api/telemetria' ORDER BY id LIMIT 1"

iniciar collector "$bin/collector"
iniciar sampler "$bin/sampler"
iniciar uploader "$bin/uploader"

cat <<TXT

  Site:            http://127.0.0.1:$porta_site/   (usuário admin, senha $senha_admin — também em var/senha-admin)
  Central local:   $url_central/   (totais em $url_central/resumo)
  Placa simulada:  $trabalho/ttyS1 -> $(awk '/DISPOSITIVO/{print $2}' "$logs/simulador.out")
  Janela:          $janela_atual min (amostras a cada janela; o envio de amostras roda a cada 5 min)
  Banco:           127.0.0.1:$porta_banco (estacao/estacao), dados em var/db
  Logs:            var/logs/   LEDs: var/estacao/gpio/   comandos de energia: var/energia.log

  Ctrl-C para parar.
TXT

inicio=$SECONDS
avisados=" "
while :; do
  if [ "$duracao" -gt 0 ] && [ $((SECONDS - inicio)) -ge "$duracao" ]; then break; fi
  for pid in "${pids[@]}"; do
    if [[ "$avisados" != *" $pid "* ]] && ! kill -0 "$pid" 2>/dev/null; then
      echo "aviso: o processo $pid terminou; veja var/logs/" >&2
      avisados+="$pid "
    fi
  done
  sleep 1
done
