#!/usr/bin/env bash
# The station as it ships, on an emulated ARMv7 board: a Debian 12 armhf root
# (mmdebstrap, cached in var/placa/ by its package list) gets our 1.0.0 armhf
# package installed the way packaging/INSTALL.md tells a technician, becomes an
# ext4 image and boots under qemu-system-arm (-M virt, Cortex-A15, 2 cores,
# 512 MB) with systemd and every unit in its installed sandbox. On the host,
# and reached only through loopback: the simulated base board on the board's
# second serial port (a PCI 16550, /dev/ttyS0 on the board), the central
# server's stand-in (guestfwd from 10.0.2.100:8080), the site (hostfwd) and,
# for the checks only, the board's MariaDB (hostfwd, a read-only test user).
#
# Checks, as a technician would make them: the units are active; the site
# logs in, every page answers, the network page installs the eth0 stanza;
# the upgrade to this package keeps every row, setting and file and restarts
# the units; after minutes of traffic every valid frame sent is stored once
# (memory measured then), the
# samples are written and reach the stand-in once each; the site's restart
# button restarts the board and it counts again; a power cut (qemu killed)
# during traffic, and another during a database outage: after boot nothing is
# lost beyond what the README says, nothing is stored or delivered twice; the
# units' systemd-analyze security, each program's journal lines and resident
# memory on the board; clearing the samples; the collector's own poll halts
# the board; dpkg --purge removes and keeps what it says. Prints each step's
# seconds. Needs root (chroot, mount, binfmt_misc).
#
#   scripts/test-placa.sh [--minutos N] [--manter]
#     --minutos N   minutes of traffic before the first count (default 5)
#     --manter      keep the run's folder (var/placa/execucao-*) with the image
#   ESTACAO_PACOTE=arq.deb   install this package instead of building one
#                            (scripts/test-armhf.sh --so-pacote)
#   ESTACAO_JOBS=N           compile jobs of that build (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)

minutos=5
manter=0
while [ $# -gt 0 ]; do
  case "$1" in
    --minutos) minutos=${2:?}; shift 2 ;;
    --manter) manter=1; shift ;;
    -h|--help) sed -n '2,31p' "$0"; exit 0 ;;
    *) echo "opção desconhecida: $1" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" = 0 ] || { echo "test-placa.sh: precisa de root (chroot, mount, binfmt_misc)" >&2; exit 1; }

inicio_total=$SECONDS
tempos=()
etapa_inicio=$SECONDS
etapa_nome=""
etapa() {  # starts a step: closes the previous one's time
  if [ -n "$etapa_nome" ]; then tempos+=("$etapa_nome: $((SECONDS - etapa_inicio)) s"); fi
  etapa_nome=$1
  etapa_inicio=$SECONDS
  echo "== $1"
}
falhas=0
falha() { echo "   FALHOU: $*"; falhas=$((falhas + 1)); }
ok() { echo "   ok: $*"; }

scripts/install-deps.sh --placa

# qemu-user runs the root's armhf programs while it is built and the package
# installed; binfmt_misc may not be mounted yet.
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc; fi
update-binfmts --enable qemu-arm >/dev/null 2>&1 || true
arch-test armhf >/dev/null || { echo "test-placa.sh: este computador não executa programas armhf (qemu-user-static, binfmt)" >&2; exit 1; }

cache=$raiz/var/placa
mkdir -p "$cache"

# ---------------------------------------------------------------- the root
# What a station's board has before our package: Debian 12 with systemd, the
# board's kernel, MariaDB, udev, ifupdown, polkit and D-Bus (the package's
# power path), the zone files. No sudo: nothing of ours runs it.
espelhos=(
  "deb http://deb.debian.org/debian bookworm main"
  "deb http://deb.debian.org/debian bookworm-updates main"
  "deb http://deb.debian.org/debian-security bookworm-security main"
)
incluir=systemd-sysv,linux-image-armmp,mariadb-server,udev,ifupdown,polkitd,dbus,tzdata
variante=apt
chave_raiz=$(printf '%s\n' bookworm armhf "$variante" "$incluir" "${espelhos[@]}" | sha256sum | cut -c1-16)
tar_raiz=$cache/raiz-$chave_raiz.tar
if [ ! -s "$tar_raiz" ]; then
  etapa "raiz Debian 12 armhf nova (mmdebstrap, guardada em $tar_raiz; cerca de 30 min)"
  rm -f "$cache/parcial.tar"
  # The package lists stay, so the package's dependencies install from here.
  taskset -c 2-7 mmdebstrap --quiet --arch=armhf --variant="$variante" --include="$incluir" \
    --skip=cleanup/apt/lists bookworm "$cache/parcial.tar" "${espelhos[@]}"
  mv "$cache/parcial.tar" "$tar_raiz"
fi

# ------------------------------------------------------------- the package
if [ -n "${ESTACAO_PACOTE:-}" ]; then
  pacote=$(realpath "$ESTACAO_PACOTE")
else
  etapa "pacote armhf (scripts/test-armhf.sh --so-pacote)"
  ESTACAO_JOBS=${ESTACAO_JOBS:-4} taskset -c 2-7 scripts/test-armhf.sh --so-pacote | sed 's/^/   /'
  pacote=$(ls "$raiz"/build-armhf/estacao_*_armhf.deb)
fi
[ "$(dpkg-deb -f "$pacote" Architecture)" = armhf ] || { echo "$pacote não é armhf" >&2; exit 1; }

# ------------------------------------------------ the package stations have
# The board starts with 1.0.0, what stations run before this version (commit
# 03456b9), and is upgraded to this one. Built once from a worktree of that
# commit by that commit's own script; kept in var/placa/ by commit.
anterior=$(git rev-parse --verify -q "03456b9^{commit}") || { echo "o commit 03456b9 (1.0.0) não está no repositório" >&2; exit 1; }
anterior_dir=$cache/anterior-$anterior
if ! ls "$anterior_dir"/estacao_*_armhf.deb >/dev/null 2>&1; then
  etapa "pacote 1.0.0 (worktree de ${anterior:0:7}, o seu scripts/test-armhf.sh --so-pacote)"
  fonte=$cache/fonte-${anterior:0:7}
  git worktree remove --force "$fonte" 2>/dev/null || rm -rf "$fonte"
  git worktree prune
  git worktree add --detach "$fonte" "$anterior" >/dev/null
  (cd "$fonte" && ESTACAO_JOBS=${ESTACAO_JOBS:-4} taskset -c 2-7 scripts/test-armhf.sh --so-pacote) | sed 's/^/   /'
  rm -rf "$anterior_dir.parcial"
  mkdir -p "$anterior_dir.parcial"
  cp "$fonte"/build-armhf/estacao_*_armhf.deb "$anterior_dir.parcial/"
  git worktree remove --force "$fonte"
  rm -rf "$anterior_dir"
  mv "$anterior_dir.parcial" "$anterior_dir"
fi
pacote_anterior=$(ls "$anterior_dir"/estacao_*_armhf.deb)
versao_anterior=$(dpkg-deb -f "$pacote_anterior" Version)
versao=$(dpkg-deb -f "$pacote" Version)
dpkg --compare-versions "$versao" gt "$versao_anterior" ||
  { echo "o pacote ($versao) não é mais novo que o anterior ($versao_anterior)" >&2; exit 1; }

# The host's programs: the simulated base board and the central's stand-in.
if [ ! -x build/bin/simulador-placa ] || [ ! -x build/bin/central-local ] || [ build/bin/simulador-placa -ot tools/simulador.cpp ]; then
  etapa "simulador e central local (build/)"
  [ -f build/CMakeCache.txt ] || taskset -c 2-7 cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  taskset -c 2-7 cmake --build build -j "${ESTACAO_JOBS:-4}" --target simulador-placa central-local >/dev/null
fi

# ----------------------------------------------- the installed board image
# Same root, same package, same steps: same image (the steps are this
# section of this file).
passos=$(sed -n '/^# -* the installed board image$/,/^# -* the run$/p' "$0")
chave_imagem=$( (echo "$chave_raiz"; sha256sum <"$pacote_anterior"; sha256sum <"$pacote"; echo "$passos") | sha256sum | cut -c1-16)
imagem_base=$cache/imagem-$chave_imagem.img
boot_base=$cache/boot-$chave_imagem
chave_api=teste-placa-chave
if [ ! -s "$imagem_base" ]; then
  etapa "instalando $(basename "$pacote_anterior") numa cópia da raiz (como em packaging/INSTALL.md)"
  dir=$(mktemp -d /var/tmp/estacao-placa-raiz.XXXXXX)
  montados=()
  desmontar() {
    local i
    for (( i=${#montados[@]}-1; i>=0; i-- )); do umount -R "${montados[$i]}" 2>/dev/null || umount -l "${montados[$i]}" || true; done
    montados=()
  }
  trap 'desmontar; rm -rf --one-file-system "$dir"' EXIT
  tar -C "$dir" -xf "$tar_raiz"
  for m in proc sys dev; do
    mount --rbind "/$m" "$dir/$m"; mount --make-rslave "$dir/$m"; montados+=("$dir/$m")
  done
  # Downloaded packages are kept for the next image.
  mkdir -p "$cache/apt-arquivos/partial"
  mount --bind "$cache/apt-arquivos" "$dir/var/cache/apt/archives"; montados+=("$dir/var/cache/apt/archives")
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
  cp "$pacote_anterior" "$dir/root/"
  na_raiz() {
    taskset -c 2-7 chroot "$dir" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
  }
  # The technician's steps: dpkg -i stops on the missing libraries, apt pulls
  # them in and configures the package.
  na_raiz "dpkg -i /root/$(basename "$pacote_anterior")" >"$cache/instalacao.log" 2>&1 || true
  na_raiz "apt-get -f install -y -q" >>"$cache/instalacao.log" 2>&1 ||
    { tail -n 30 "$cache/instalacao.log"; echo "apt-get -f install falhou" >&2; exit 1; }
  na_raiz "dpkg-query -W -f='\${Status}' estacao" | grep -q "install ok installed" ||
    { tail -n 30 "$cache/instalacao.log"; echo "o pacote não ficou instalado" >&2; exit 1; }
  grep -E '^estacao:' "$cache/instalacao.log" | sed 's/^/   /' || true
  rm -f "$dir/root/$(basename "$pacote_anterior")"
  # The technician brings the new package along for the upgrade.
  cp "$pacote" "$dir/root/"
  # The board's zone (INSTALL.md: server and programs share it).
  ln -sfn /usr/share/zoneinfo/America/Sao_Paulo "$dir/etc/localtime"
  echo America/Sao_Paulo >"$dir/etc/timezone"
  # .env as the technician leaves it: the board's serial port is the PCI
  # 16550 (ttyS0); samples go out every minute so the check sees deliveries.
  cat >>"$dir/var/lib/estacao/.env" <<ENV

# Emulated board (scripts/test-placa.sh)
SERIAL_DEVICE=/dev/ttyS0
ENVIO_AMOSTRAS_CRON=* * * * *
ENV
  printf 'API_KEY=%s\n' "$chave_api" >"$dir/var/lib/estacao/uploader.env"
  # The board itself: root file system, name, network (ifupdown; the site
  # rewrites interfaces.d/eth0 later).
  echo "/dev/vda / ext4 defaults 0 1" >"$dir/etc/fstab"
  echo placa >"$dir/etc/hostname"
  printf '127.0.0.1 localhost\n127.0.1.1 placa\n' >"$dir/etc/hosts"
  printf 'auto lo\niface lo inet loopback\n\nsource /etc/network/interfaces.d/*\n' >"$dir/etc/network/interfaces"
  mkdir -p "$dir/etc/network/interfaces.d"
  printf 'allow-hotplug eth0\niface eth0 inet static\n    address 10.0.2.15\n    netmask 255.255.255.0\n    gateway 10.0.2.2\n' \
    >"$dir/etc/network/interfaces.d/eth0"
  # The journal kept across boots: the halt stage reads the boot before.
  mkdir -p "$dir/var/log/journal"
  # Resident memory of each daemon and MariaDB (VmRSS, PSS), and the board's.
  cat >"$dir/root/memoria.sh" <<'SH'
#!/bin/sh
# scripts/test-placa.sh: "name VmRSS PSS" (kB) per process, then "total MemTotal MemAvailable".
for p in $(pgrep -x 'collector|collector-basic|sampler|amostra|uploader|web|mariadbd'); do
  n=$(cat /proc/$p/comm)
  rss=$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' /proc/$p/status)
  pss=$(sed -n 's/^Pss:[[:space:]]*\([0-9]*\).*/\1/p' /proc/$p/smaps_rollup)
  echo "$n ${rss:-0} ${pss:-0}"
done
awk '/^MemTotal:/ { t = $2 } /^MemAvailable:/ { a = $2 } END { print "total", t, a }' /proc/meminfo
SH
  # Test access only (not part of a station): root's shell on the console,
  # and MariaDB on the emulated network for a read-only user the check uses.
  mkdir -p "$dir/etc/systemd/system/serial-getty@ttyAMA0.service.d"
  cat >"$dir/etc/systemd/system/serial-getty@ttyAMA0.service.d/teste.conf" <<'UNIT'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin root --keep-baud 115200,57600,38400,9600 %I $TERM
UNIT
  cat >"$dir/etc/mysql/mariadb.conf.d/99-teste-placa.cnf" <<'CNF'
# scripts/test-placa.sh only: the check reads the database through qemu's
# port forward (user teste, SELECT only).
[mysqld]
bind-address = 0.0.0.0
skip-name-resolve
CNF
  # The technician's database step (INSTALL.md step 4), done once at the
  # board's first start, when MariaDB runs: preparar-banco, then the check's
  # read-only user. Before estacao.target, as the technician runs it before
  # starting the station.
  cat >"$dir/etc/systemd/system/teste-placa-banco.service" <<'UNIT'
[Unit]
Description=scripts/test-placa.sh: preparar-banco na primeira partida
After=mariadb.service
Requires=mariadb.service
Before=estacao.target estacao-collector.service estacao-sampler.service estacao-uploader.service estacao-web.service
ConditionPathExists=!/var/lib/teste-placa-banco-feito

[Service]
Type=oneshot
ExecStart=/usr/lib/estacao/preparar-banco
ExecStart=/usr/bin/mariadb -uroot -e "CREATE USER IF NOT EXISTS 'teste'@'%' IDENTIFIED BY 'teste'; GRANT SELECT ON estacao.* TO 'teste'@'%'"
ExecStart=/usr/bin/touch /var/lib/teste-placa-banco-feito
StandardOutput=journal+console

[Install]
WantedBy=multi-user.target
UNIT
  ln -sfn /etc/systemd/system/teste-placa-banco.service "$dir/etc/systemd/system/multi-user.target.wants/teste-placa-banco.service"
  mkdir -p "$boot_base.parcial"
  cp -L "$dir"/boot/vmlinuz-*-armmp "$boot_base.parcial/vmlinuz"
  cp -L "$dir"/boot/initrd.img-*-armmp "$boot_base.parcial/initrd.img"
  desmontar
  rm -f "$imagem_base.parcial"
  truncate -s 3G "$imagem_base.parcial"
  mke2fs -q -t ext4 -L raiz -d "$dir" "$imagem_base.parcial"
  rm -rf --one-file-system "$dir"
  trap - EXIT
  rm -rf "$boot_base"
  mv "$boot_base.parcial" "$boot_base"
  mv "$imagem_base.parcial" "$imagem_base"
fi

# ------------------------------------------------------------------ the run
execucao=$(mktemp -d "$cache/execucao-XXXXXX")
imagem=$execucao/placa.img
cp --sparse=always "$imagem_base" "$imagem"
console_sock=$execucao/console.sock
console_log=$execucao/console.log
quadros=$execucao/quadros.txt
pids=()
pid_qemu=""
limpar() {
  local i
  if [ -n "$pid_qemu" ]; then kill -9 "$pid_qemu" 2>/dev/null || true; fi
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$manter" = 1 ]; then echo "execução mantida em $execucao"; else rm -rf "$execucao"; fi
}
trap limpar EXIT

porta_site=$(scripts/porta-livre.py)
porta_banco=$(scripts/porta-livre.py)
porta_central=$(scripts/porta-livre.py)

etapa "central local e placa base simulada (no computador, só loopback)"
build/bin/central-local --porta "$porta_central" --chave "$chave_api" --registro "$execucao/central.jsonl" \
  >"$execucao/central.out" 2>"$execucao/central.log" &
pids+=($!)
# Steady traffic on eight lanes, a frame list for the counts; the line stays
# open while the board restarts (the simulator holds its own end).
build/bin/simulador-placa --link "$execucao/ttyPlaca" --taxa 3 --sem-perfil --faixas 8 --ruido 0.01 \
  --eventos-por-minuto 2 --quadros "$quadros" >"$execucao/simulador.out" 2>"$execucao/simulador.log" &
pid_simulador=$!
pids+=("$pid_simulador")
for _ in $(seq 1 100); do [ -L "$execucao/ttyPlaca" ] && grep -q ESCUTANDO "$execucao/central.out" && break; sleep 0.1; done
pts=$(readlink "$execucao/ttyPlaca")

ligar() {  # boots the board (a new qemu process) on the same image
  # The console (root's shell) on a Unix socket, logged; the base board on a
  # PCI 16550 bound to the simulator's pseudo-terminal; the network: the
  # site and the database forwarded from loopback, the central's address
  # 10.0.2.100:8080 forwarded to the stand-in on loopback, one connection
  # each (socat per connection). highmem=off: a 32-bit kernel cannot reach
  # the PCI host's configuration space above 4 GB, and the 16550 is on PCI.
  taskset -c 2-7 qemu-system-arm -M virt,highmem=off -cpu cortex-a15 -smp 2 -m 512 -nographic -monitor none \
    -kernel "$boot_base/vmlinuz" -initrd "$boot_base/initrd.img" \
    -append "root=/dev/vda rw console=ttyAMA0 net.ifnames=0 quiet loglevel=3 systemd.show_status=0" \
    -drive if=none,file="$imagem",format=raw,id=hd,cache=unsafe -device virtio-blk-device,drive=hd \
    -netdev "user,id=n0,hostfwd=tcp:127.0.0.1:$porta_site-:8080,hostfwd=tcp:127.0.0.1:$porta_banco-:3306,guestfwd=tcp:10.0.2.100:8080-cmd:socat - TCP:127.0.0.1:$porta_central" \
    -device virtio-net-device,netdev=n0 \
    -chardev "socket,id=console,path=$console_sock,server=on,wait=off,logfile=$console_log,logappend=on" -serial chardev:console \
    -chardev "serial,id=placa,path=$pts" -device pci-serial,chardev=placa \
    >>"$execucao/qemu.log" 2>&1 &
  pid_qemu=$!
}
console() {  # SECONDS, command...: runs on the board's console
  local prazo=$1; shift
  python3 scripts/console-placa.py "$console_sock" --prazo "$prazo" "$@"
}
banco() {  # SQL: read-only query on the board's database
  mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$porta_banco" -u teste -pteste --connect-timeout=5 -N estacao -e "$1"
}
site_codigo() {  # path [curl options]: the site's HTTP status
  local caminho=$1; shift
  curl -s -o /dev/null -w '%{http_code}' --max-time 20 -b "$execucao/cookies" -c "$execucao/cookies" "$@" \
    "http://127.0.0.1:$porta_site$caminho" 2>/dev/null || true
}
site_corpo() {  # path [curl options]: GET, prints the body
  local caminho=$1; shift
  curl -s --max-time 30 -b "$execucao/cookies" -c "$execucao/cookies" "$@" "http://127.0.0.1:$porta_site$caminho" 2>/dev/null || true
}
json_campo() {  # JSON text, Python expression over j: prints its value
  python3 -c 'import json,sys; j = json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2" 2>/dev/null
}
site_json() {  # path, JSON body: POST, prints status and body
  curl -s --max-time 30 -b "$execucao/cookies" -c "$execucao/cookies" -H 'Content-Type: application/json' \
    -H "Origin: http://127.0.0.1:$porta_site" -w '\n%{http_code}' --data "$2" "http://127.0.0.1:$porta_site$1" 2>/dev/null || true
}
esperar() {  # seconds, description, command...: polls until the command succeeds
  local prazo=$1 o_que=$2; shift 2
  local ate=$((SECONDS + prazo))
  while [ $SECONDS -lt $ate ]; do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 2
  done
  echo "   não aconteceu em $prazo s: $o_que"
  return 1
}
site_no_ar() { [ "$(site_codigo /)" = 200 ]; }
# When this boot's MariaDB started (Unix time): it starts before any
# collector of its boot and after every collector of the boot before.
partida_banco() {
  banco "SELECT UNIX_TIMESTAMP() - VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'UPTIME'" 2>/dev/null
}
# Counting (again) since a boot later than $1 (the Unix time its MariaDB
# started; 0 for any): a passage received since that MariaDB started (rows
# from the spool keep their older receipt times).
contando() {
  local n
  n=$(banco "SELECT COUNT(*) FROM leituras_trafego, (SELECT UNIX_TIMESTAMP() - VARIABLE_VALUE AS p
    FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'UPTIME') AS partida
    WHERE partida.p > ${1:-0} + 5 AND data_hora_registro >= FROM_UNIXTIME(partida.p)" 2>/dev/null) || return 1
  [ "${n:-0}" -gt 0 ]
}
qemu_vivo() { kill -0 "$pid_qemu" 2>/dev/null; }
agora() { date +%s.%N | cut -c1-14; }
entrar() {
  local senha
  senha=$(console 60 "sed -n 's/^ADMIN_PASSWORD=//p' /var/lib/estacao/.env")
  rm -f "$execucao/cookies"
  site_codigo /login -H "Origin: http://127.0.0.1:$porta_site" --data "username=admin&password=$senha" >/dev/null
  # A failed login is a redirect too: the session is what tells.
  [ "$(site_codigo /dashboard)" = 200 ]
}
segundos() {  # a - b, whole seconds
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", a - b }'
}
# What an upgrade must keep, for the rows that exist now (their ids up to
# "$1": passages, events, samples): their unchanging columns (the delivery and
# consolidation flags move on their own), the settings tables and the site's
# users whole, the settings files, the MariaDB drop-in and the sample files
# (those of the first call: the list stays on the board).
guardado() {
  local l e a t
  read -r l e a <<<"$1"
  banco "SELECT 'leituras', COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS(',', id, id_mensagem, numero_faixa, tempo_velocidade_ms,
      quantidade_eixos, tempo_ocupacao_ms, data_hora_registro))), 0) FROM leituras_trafego WHERE id <= $l
    UNION ALL SELECT 'eventos', COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS(',', id, id_mensagem, codigo_evento,
      data_hora_registro))), 0) FROM eventos_sistema WHERE id <= $e
    UNION ALL SELECT 'amostras', COUNT(*), COALESCE(SUM(CRC32(CONCAT_WS(',', id, nome_arquivo, data_hora_janela,
      data_hora_criacao))), 0) FROM amostras_geradas WHERE id <= $a"
  for t in configuracoes_sistema faixas_configuracao networks usuarios dicionario_eventos categorias_veiculo; do
    echo "$t $(banco "SELECT * FROM $t ORDER BY 1" | sha256sum | cut -c1-16)"
  done
  console 120 "cd /var/lib/estacao && stat -c '%n %U:%G %a' .env uploader.env amostras spool /etc/mysql/mariadb.conf.d/60-estacao.cnf &&
    sha256sum .env uploader.env /etc/mysql/mariadb.conf.d/60-estacao.cnf &&
    { [ -e /root/amostras-antes.txt ] || find amostras -type f | sort >/root/amostras-antes.txt; } &&
    xargs -r sha256sum </root/amostras-antes.txt"
}
ultimos_ids() {
  banco "SELECT (SELECT COALESCE(MAX(id), 0) FROM leituras_trafego), (SELECT COALESCE(MAX(id), 0) FROM eventos_sistema),
    (SELECT COALESCE(MAX(id), 0) FROM amostras_geradas)" | tr '\t' ' '
}
pids_unidades() {
  console 60 "systemctl show -p MainPID --value estacao-collector estacao-sampler estacao-uploader estacao-web | tr '\n' ' '"
}
memoria() {  # label: each daemon's and MariaDB's resident size, and the board's use; fails above 3/4 of it
  local m
  m=$(console 60 "sh /root/memoria.sh") || { falha "memória não lida ($1)"; return; }
  echo "== memória ($1)" >>"$execucao/memoria.txt"
  echo "$m" >>"$execucao/memoria.txt"
  awk '
    $1 == "total" { total = $2; livre = $3; next }
    { printf "   residente: %-10s %6.1f MB (PSS %.1f MB)\n", $1, $2 / 1024, $3 / 1024; rss += $2; pss += $3 }
    END {
      printf "   soma: %.1f MB residentes (PSS %.1f MB); placa: %.1f MB usados de %.1f MB (%.1f MB disponíveis)\n",
        rss / 1024, pss / 1024, (total - livre) / 1024, total / 1024, livre / 1024
      exit !(total > 0 && livre >= total / 4)
    }' <<<"$m" || falha "memória ($1): menos de 1/4 da placa disponível"
}

etapa "primeira partida da placa (qemu-system-arm -M virt, 512 MB)"
t_ligar=$(agora)
ligar
esperar 900 "o site respondeu na porta encaminhada" site_no_ar || { tail -n 40 "$console_log"; exit 1; }
echo "   site no ar $(segundos "$(agora)" "$t_ligar") s depois de ligar"
esperar 300 "a primeira passagem gravada" contando || falha "nenhuma passagem gravada"
t_primeira=$(agora)
primeira_partida=$(segundos "$t_primeira" "$t_ligar")
echo "   primeira passagem gravada $primeira_partida s depois de ligar (primeira partida: preparar-banco incluso)"

etapa "unidades ativas nas suas caixas de areia"
for u in mariadb estacao-collector estacao-sampler estacao-uploader estacao-web estacao-rede.path; do
  estado=$(console 60 "systemctl is-active $u" || true)
  if [ "$estado" = active ]; then ok "$u ativo"; else falha "$u: $estado"; fi
done
console 60 "systemctl --no-pager --failed --plain --no-legend" | sed 's/^/   falhou: /' || true
reinicios=$(console 60 "systemctl show -p NRestarts --value estacao-collector estacao-sampler estacao-uploader estacao-web | tr '\n' ' '")
echo "   reinícios (collector sampler uploader web): $reinicios"
console 60 "journalctl -b -p warning --no-pager -q -u 'estacao-*' | tail -n 20" | sed 's/^/   journal: /' || true

etapa "site: entrar, cada página, configuração, rede"
entrar && ok "login como admin" || falha "login"
for pagina in /dashboard /amostras /faixas /config /rede /sistema /ocorrencias /api/metrics/device /api/metrics/amostra \
  /api/metrics/passagem /api/faixas/listar /api/config /api/rede /api/trafego/hoje /api/faixas/saude /api/envio/saude \
  /api/estacao/disco /api/estacao/fatos "/api/amostras/busca?pagina=1" /api/ocorrencias/tipos; do
  c=$(site_codigo "$pagina")
  [ "$c" = 200 ] || falha "$pagina respondeu $c"
done
ok "páginas e APIs respondidas"
# One-minute windows, so samples come within the check's minutes.
r=$(site_json /api/config '{"id_equipamento":7,"tempo_amostra_minutos":1,"alarme_porta_segundos":60,"usa_piezo":0}')
[ "$(tail -n1 <<<"$r")" = 200 ] && ok "janela de 1 minuto gravada" || falha "/api/config: $r"
# The network page: eth0 through instalar-rede (root, its own sandbox), and
# the central's address the uploader posts to.
id_rede=$(banco "SELECT id FROM networks ORDER BY id LIMIT 1" || echo 0)
r=$(site_json /api/rede "{\"id\":${id_rede:-0},\"id_equipamento\":\"7\",\"ip_local\":\"10.0.2.15\",\"netmask\":\"255.255.255.0\",\"gateway\":\"10.0.2.2\",\"cdn_central\":\"10.0.2.100:8080/api/telemetria\"}")
if [ "$(tail -n1 <<<"$r")" = 200 ]; then
  eth0=$(console 60 "cat /etc/network/interfaces.d/eth0; stat -c '%U %a' /etc/network/interfaces.d/eth0")
  if grep -q 'address 10.0.2.15' <<<"$eth0" && grep -q 'dns-nameserver' <<<"$eth0" && grep -q '^root 644$' <<<"$eth0"; then
    ok "rede gravada: /etc/network/interfaces.d/eth0 reescrito por instalar-rede (root 0644)"
  else
    falha "eth0 não é o da página: $eth0"
  fi
else
  falha "/api/rede: $r"
fi

etapa "contando com o pacote $versao_anterior"
sleep 120
ids_antes=$(ultimos_ids)
guardado "$ids_antes" >"$execucao/guardado-antes.txt" || falha "estado antes da atualização não lido"
pids_antes=$(pids_unidades)
senha_antes=$(console 60 "sed -n 's/^ADMIN_PASSWORD=//p' /var/lib/estacao/.env")
echo "   linhas até aqui (leituras eventos amostras): $ids_antes; $(grep -c ' amostras/' "$execucao/guardado-antes.txt") arquivos de amostra"

etapa "atualização para $versao (como em packaging/INSTALL.md)"
# The technician's step; no prompt may wait on the console (stdin closed),
# and nothing is downloaded (the new package needs nothing new: a download
# would go to a closed port of the board's own loopback and fail).
t_atualizar=$(agora)
if console 900 "apt-get install -y -q -o Acquire::http::Proxy=http://127.0.0.1:9 /root/$(basename "$pacote") </dev/null >/root/atualizacao.log 2>&1 &&
    /usr/lib/estacao/preparar-banco >>/root/atualizacao.log 2>&1"; then
  ok "apt-get install ./$(basename "$pacote") e preparar-banco"
else
  falha "a atualização falhou"
fi
console 60 "grep -E '^(estacao|Setting up|Unpacking|Configuration file)' /root/atualizacao.log" | sed 's/^/   /' || true
t_atualizado=$(agora)
ids_depois=$(ultimos_ids)
[ "$(console 60 "dpkg-query -W -f='\${Status} \${Version}' estacao")" = "install ok installed $versao" ] &&
  ok "pacote $versao instalado" || falha "o pacote instalado não é $versao"
novo_contando() { [ "$(banco "SELECT COUNT(*) FROM leituras_trafego WHERE id > ${1%% *}")" -gt 0 ]; }
esperar 600 "a placa voltou a contar depois da atualização" novo_contando "$ids_depois" ||
  falha "não voltou a contar depois da atualização"
t_volta0=$(agora)
atualizacao=$(segundos "$t_atualizado" "$t_atualizar")
atualizacao_contando=$(segundos "$t_volta0" "$t_atualizar")
echo "   atualização: $atualizacao s; do início da atualização à contagem: $atualizacao_contando s"
pids_depois=$(pids_unidades)
echo "   PIDs (collector sampler uploader web): antes $pids_antes, depois $pids_depois"
for u in estacao-collector estacao-sampler estacao-uploader estacao-web; do
  estado=$(console 60 "systemctl is-active $u" || true)
  [ "$estado" = active ] || falha "$u: $estado depois da atualização"
done
i=0
for u in collector sampler uploader web; do
  i=$((i + 1))
  a=$(awk -v i=$i '{ print $i }' <<<"$pids_antes") d=$(awk -v i=$i '{ print $i }' <<<"$pids_depois")
  if [ -z "$d" ] || [ "$d" = 0 ] || [ "$d" = "$a" ]; then falha "estacao-$u não reiniciado pela atualização ($a -> $d)"; fi
done
guardado "$ids_antes" >"$execucao/guardado-depois.txt" || falha "estado depois da atualização não lido"
if diff "$execucao/guardado-antes.txt" "$execucao/guardado-depois.txt" | sed 's/^/   /'; then
  ok "cada linha, configuração, usuário, .env, uploader.env, 60-estacao.cnf e amostra guardados"
else
  falha "a atualização mudou o que devia guardar"
fi
[ "$(console 60 "sed -n 's/^ADMIN_PASSWORD=//p' /var/lib/estacao/.env")" = "$senha_antes" ] && entrar &&
  ok "a senha do admin ainda entra" || falha "login depois da atualização"

etapa "site $versao: ao vivo, relatório, registros, relógio, ligação com a central"
for pagina in /aovivo /relatorio /api/trafego/dia /api/trafego/semana /api/faixas/placa /api/estacao/hora \
  /api/estacao/relogio /api/sistema/configuracao "/api/sistema/registros?programa=todos" /api/relatorio/dia \
  /api/amostras/planilha /api/passagens/planilha; do
  c=$(site_codigo "$pagina")
  [ "$c" = 200 ] || falha "$pagina respondeu $c"
done
# The programs' journal, read by the site's user (the unit's systemd-journal group).
r=$(site_corpo "/api/sistema/registros?programa=collector&linhas=20")
n=$(json_campo "$r" 'len([l for l in j["linhas"] if l["programa"] == "collector"]) if j["erro"] is None else -1')
[ "${n:-0}" -gt 0 ] && ok "registros: $n linhas do collector lidas do journal pelo site" ||
  falha "registros do collector não lidos pelo site: $(head -c 300 <<<"$r")"
# The clock's state through timedatectl from the site's sandbox.
r=$(site_corpo /api/estacao/relogio)
estado=$(json_campo "$r" 'j["sincronizacao"]["estado"] + " " + str(j["sincronizacao"]["erro"])')
echo "   relógio: $estado"
[ -n "$estado" ] && [ "${estado%% *}" != desconhecido ] && ok "estado do relógio lido (${estado%% *})" ||
  falha "estado do relógio não lido: $(head -c 300 <<<"$r")"
# "Testar conexão": the uploader posts a status to the central's stand-in now.
r=$(site_json /api/central/pedido '{"acao":"testar"}')
id_pedido=$(json_campo "$(head -n1 <<<"$r")" 'j["id"]')
pedido_concluido() {
  [ "$(json_campo "$(site_corpo "/api/central/pedido?id=$id_pedido")" 'j["estado"]')" = concluido ]
}
if [ -n "$id_pedido" ] && esperar 120 "o uploader atendeu o teste da central" pedido_concluido; then
  r=$(site_corpo "/api/central/pedido?id=$id_pedido")
  res=$(json_campo "$r" 'str(j["resultado"]["sucesso"]) + " " + str(j["resultado"]["status_http"])')
  [ "$res" = "True 200" ] && ok "testar conexão: a central respondeu 200" || falha "testar conexão: $(head -c 300 <<<"$r")"
else
  falha "testar conexão: $r"
fi
# The live page's stream carries the passages as they are stored.
vivo=$(curl -s -N --max-time 8 -b "$execucao/cookies" "http://127.0.0.1:$porta_site/api/aovivo/fluxo" 2>/dev/null || true)
grep -q '^event: passagens' <<<"$vivo" && ok "ao vivo: passagens no fluxo em 8 s" ||
  falha "ao vivo sem passagens em 8 s: $(head -c 300 <<<"$vivo")"

etapa "tráfego por $minutos minutos"
sleep $((minutos * 60))
t_corte1=$(agora)
banco "SELECT id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms FROM leituras_trafego" >"$execucao/leituras.txt"
banco "SELECT id_mensagem, codigo_evento FROM eventos_sistema WHERE codigo_evento BETWEEN 1 AND 9" >"$execucao/eventos.txt"
# Frames sent in the last 30 s may still be on their way (an emulated board is slow).
if python3 scripts/conferir-quadros.py "$quadros" "$execucao/leituras.txt" "$execucao/eventos.txt" --ate "$t_corte1" --folga 30 \
  --janela 0 "$t_primeira" --janela "$t_atualizar" "$t_volta0" | sed 's/^/   /'; then
  ok "cada quadro enviado gravado uma vez"
else
  falha "quadros perdidos, duplicados ou estranhos"
fi
amostras=$(banco "SELECT COUNT(*) FROM amostras_geradas")
enviadas=$(banco "SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 1")
arquivos=$(console 60 "find /var/lib/estacao/amostras -type f -name '*.json' | wc -l")
echo "   amostras: $amostras linhas, $arquivos arquivos no cartão, $enviadas entregues"
[ "$amostras" -ge $((minutos - 2)) ] || falha "poucas amostras para $minutos minutos: $amostras"
[ "$arquivos" = "$amostras" ] || falha "arquivos ($arquivos) e linhas ($amostras) diferem"

etapa "memória depois de $minutos minutos de tráfego"
memoria "depois de $minutos minutos de tráfego"

etapa "botão reiniciar do site"
partida=$(partida_banco)
t_reiniciar=$(agora)
r=$(site_json /api/sistema '{"acao":"reiniciar"}')
[ "$(tail -n1 <<<"$r")" = 200 ] || falha "/api/sistema reiniciar: $r"
esperar 900 "a placa voltou a contar" contando "$partida" || falha "não voltou a contar depois de reiniciar"
t_volta1=$(agora)
reinicio_contando=$(segundos "$t_volta1" "$t_reiniciar")
echo "   do botão à contagem: $reinicio_contando s"
qemu_vivo && ok "mesma máquina (reinício, não desligamento)" || falha "qemu terminou em vez de reiniciar"
[ "$(banco "SELECT COUNT(*) FROM eventos_sistema WHERE codigo_evento = 104")" -ge 1 ] && ok "evento 104 gravado" ||
  falha "sem evento 104"
esperar 300 "o site voltou" site_no_ar && entrar || falha "login depois do reinício"

# A power cut (qemu killed with SIGKILL), 5 s off, then the board boots again
# until it counts. "trafego": while it counts; "banco": 30 s into a database
# outage (MariaDB stopped, the collector spooling). Sets t_corte and t_volta.
corte_de_energia() {
  local modo=$1 partida
  if [ "$modo" = banco ]; then sleep 30; else sleep 45; fi
  partida=$(partida_banco)
  if [ "$modo" = banco ]; then
    console 60 "systemctl stop mariadb" || falha "systemctl stop mariadb"
    t_queda=$(agora)
    sleep 30
  fi
  t_corte=$(agora)
  kill -9 "$pid_qemu"
  wait "$pid_qemu" 2>/dev/null || true
  sleep 5
  ligar
  esperar 900 "a placa voltou a contar" contando "$partida" ||
    falha "não voltou a contar depois do corte$([ "$modo" = banco ] && echo " com o banco fora")"
  t_volta=$(agora)
  echo "   do religar à contagem: $(segundos "$t_volta" "$t_corte") s (5 s desligada)"
  if [ "$modo" = banco ]; then
    console 120 "journalctl -b --no-pager -q -u estacao-collector | grep -i spool | head -n 5" | sed 's/^/   collector: /' || true
  else
    console 120 "journalctl -b --no-pager -q -u estacao-collector | head -n 8" | sed 's/^/   collector: /' || true
  fi
}

etapa "corte de energia durante o tráfego (qemu morto com SIGKILL)"
corte_de_energia trafego
t_corte2=$t_corte t_volta2=$t_volta

etapa "corte de energia durante uma queda do banco"
corte_de_energia banco
t_corte3=$t_corte t_volta3=$t_volta

etapa "fim do tráfego: cada quadro conferido"
sleep 60
kill -TERM "$pid_simulador"
wait "$pid_simulador" 2>/dev/null || true
t_fim=$(agora)
sleep 30
banco "SELECT id_mensagem, numero_faixa, tempo_velocidade_ms, quantidade_eixos, tempo_ocupacao_ms FROM leituras_trafego" >"$execucao/leituras.txt"
banco "SELECT id_mensagem, codigo_evento FROM eventos_sistema WHERE codigo_evento BETWEEN 1 AND 9" >"$execucao/eventos.txt"
# Allowed losses (README): a restart, frames arriving more than a second
# after SIGTERM until the collector reads again; a power cut, the frames of
# the last second before it, then until the collector reads again.
# Each power cut's window in two: its last second (lost by the README), then
# the board off and booting (no collector running).
menos1() { awk -v t="$1" 'BEGIN { printf "%.3f", t - 1 }'; }
janelas=(--janela 0 "$t_primeira" --janela "$t_atualizar" "$t_volta0"
  --janela "$t_reiniciar" "$t_volta1"
  --janela "$(menos1 "$t_corte2")" "$t_corte2" --janela "$t_corte2" "$t_volta2"
  --janela "$(menos1 "$t_corte3")" "$t_corte3" --janela "$t_corte3" "$t_volta3")
if python3 scripts/conferir-quadros.py "$quadros" "$execucao/leituras.txt" "$execucao/eventos.txt" --ate "$t_fim" \
  "${janelas[@]}" | sed 's/^/   /'; then
  ok "nada duplicado, nada perdido fora das janelas de reinício e corte"
else
  falha "quadros perdidos fora das janelas, duplicados ou estranhos"
fi
echo "   (a queda do banco começou em $t_queda; o spool cobre o que veio até o corte)"

etapa "amostras: cada uma escrita e entregue uma vez"
# The uploader's next runs deliver the last windows.
esperar 300 "toda amostra fechada entregue" bash -c \
  "[ \"\$(mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P $porta_banco -u teste -pteste -N estacao -e \
  'SELECT COUNT(*) FROM amostras_geradas WHERE enviado_servidor = 0')\" = 0 ]" || falha "amostras não entregues"
resumo=$(curl -s --max-time 10 "http://127.0.0.1:$porta_central/resumo")
recebidas=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["amostras"])' "$resumo")
repetidas=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["amostras_repetidas"])' "$resumo")
linhas=$(banco "SELECT COUNT(*) FROM amostras_geradas")
janelas_distintas=$(banco "SELECT COUNT(DISTINCT data_hora_janela) FROM amostras_geradas")
# A window without passages (the board was off) gets a row marked delivered
# and no file; every other row has its file and is posted.
com_arquivo=$(banco "SELECT COUNT(*) FROM amostras_geradas WHERE nome_arquivo <> 'vazio'")
arquivos=$(console 60 "find /var/lib/estacao/amostras -type f -name '*.json' | wc -l")
echo "   amostras: $linhas linhas ($janelas_distintas janelas, $((linhas - com_arquivo)) vazias), $arquivos arquivos, $recebidas recebidas pela central, $repetidas repetidas"
[ "$janelas_distintas" = "$linhas" ] || falha "janelas com mais de uma amostra"
[ "$repetidas" = 0 ] || falha "a central recebeu $repetidas amostras repetidas"
[ "$recebidas" = "$com_arquivo" ] || falha "a central recebeu $recebidas amostras de $com_arquivo"
[ "$arquivos" = "$com_arquivo" ] || falha "$arquivos arquivos para $com_arquivo linhas com arquivo"

etapa "na placa: systemd-analyze security, journal, memória"
for u in estacao-collector estacao-sampler estacao-uploader estacao-web estacao-rede; do
  nota=$(console 120 "systemd-analyze security $u.service --no-pager 2>/dev/null | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p'" || true)
  echo "   $u: exposição $nota"
  # The package's own bound (scripts/test-pacote.sh scores the files offline).
  awk -v n="$nota" 'BEGIN { exit !(n != "" && n + 0 <= 3) }' || falha "$u: exposição acima de 3 na placa"
done
for u in estacao-collector estacao-sampler estacao-uploader estacao-web; do
  n=$(console 120 "journalctl --no-pager -q -u $u | wc -l")
  [ "${n:-0}" -gt 0 ] && echo "   $u: $n linhas no journal" || falha "$u sem linhas no journal"
done
memoria "depois dos cortes"
# The package's MariaDB drop-in is in effect (a 32 MB pool).
banco_placa=$(console 60 "mariadb -uroot -N -B -e \"SELECT @@innodb_buffer_pool_size DIV 1048576,
  ROUND(SUM(data_length + index_length) / 1048576, 1) FROM information_schema.TABLES WHERE table_schema = 'estacao'\"")
echo "   mariadb: buffer pool $(awk '{print $1}' <<<"$banco_placa") MB, dados da estação $(awk '{print $2}' <<<"$banco_placa") MB"
[ "$(awk '{print $1}' <<<"$banco_placa")" = 32 ] || falha "o buffer pool não é o de 60-estacao.cnf: $banco_placa"

etapa "limpar amostras pelo site"
entrar || falha "login depois dos cortes"
r=$(site_json /api/sistema '{"acao":"limpar_amostras"}')
[ "$(tail -n1 <<<"$r")" = 200 ] || falha "/api/sistema limpar_amostras: $r"
sleep 2
arquivos=$(console 60 "find /var/lib/estacao/amostras -type f | wc -l; stat -c '%U %a' /var/lib/estacao/amostras")
if [ "$(head -n1 <<<"$arquivos")" = 0 ] && [ "$(tail -n1 <<<"$arquivos")" = "estacao 755" ]; then
  ok "pasta de amostras vazia, mesmo dono e modo"
else
  falha "depois de limpar: $arquivos"
fi
[ "$(banco "SELECT COUNT(*) FROM eventos_sistema WHERE codigo_evento = 101")" -ge 1 ] || falha "sem evento 101"

etapa "o collector desliga a placa (pedido no banco, site parado)"
# The collector's own path: its poll, the flag cleared, the power-off command
# under its unit's sandbox. The site is stopped, so it halts nothing itself.
console 60 "systemctl stop estacao-web" || falha "systemctl stop estacao-web"
console 60 "mariadb -uroot estacao -e 'UPDATE configuracoes_sistema SET solicita_desligamento = 1 WHERE id = 1'" ||
  falha "o pedido não foi gravado"
t_pedido=$(agora)
if esperar 300 "a placa se desligou (qemu terminou)" bash -c "! kill -0 $pid_qemu"; then
  ok "placa desligada $(segundos "$(agora)" "$t_pedido") s depois do pedido"
  wait "$pid_qemu" 2>/dev/null || true
  pid_qemu=""
  # The traffic ended with its simulator: a new one gives the board its
  # serial line (qemu needs the pseudo-terminal to start).
  build/bin/simulador-placa --link "$execucao/ttyPlaca2" --taxa 3 --sem-perfil --faixas 8 --ruido 0.01 \
    --eventos-por-minuto 2 >"$execucao/simulador2.out" 2>"$execucao/simulador2.log" &
  pids+=($!)
  for _ in $(seq 1 100); do [ -L "$execucao/ttyPlaca2" ] && break; sleep 0.1; done
  pts=$(readlink "$execucao/ttyPlaca2")
  ligar
  esperar 900 "o site respondeu depois de religar" site_no_ar || falha "o site não voltou depois do desligamento"
  linha=$(console 120 "journalctl -b -1 --no-pager -q -o cat -u estacao-collector | grep -F 'Pedido de SHUTDOWN recebido. Desligando...'" || true)
  [ -n "$linha" ] && ok "collector: $linha" || falha "sem a linha do collector no journal da partida anterior"
  web_antes=$(console 120 "journalctl -b -1 --no-pager -q -o cat -u estacao-web | grep -cF 'Comando de SHUTDOWN'" || true)
  [ "${web_antes:-0}" = 0 ] || falha "o site também pediu o desligamento"
  [ "$(banco "SELECT solicita_desligamento FROM configuracoes_sistema WHERE id = 1")" = 0 ] &&
    ok "pedido limpo (0) pelo collector" || falha "o pedido continua gravado"
  # A flag left set would halt the board again at the collector's first poll.
  sleep 30
  qemu_vivo && ok "a placa continua ligada depois da nova partida" || falha "a placa se desligou de novo"
else
  falha "a placa não se desligou"
fi

etapa "dpkg --purge estacao"
if qemu_vivo; then
  console 600 "dpkg --purge estacao >/root/purga.log 2>&1" || falha "dpkg --purge falhou"
  purga=$(console 60 "cat /root/purga.log")
  grep -E '^estacao:' <<<"$purga" | sed 's/^/   /'
  for texto in "removidos /var/lib/estacao/.env, uploader.env, pedido-rede/" "ficam as amostras (/var/lib/estacao/amostras)" \
    "deluser --system estacao" 'fica o banco "estacao" no MariaDB'; do
    grep -qF "$texto" <<<"$purga" || falha "a purga não disse: $texto"
  done
  # Gone: the programs, the data, the units and their links, the drop-in, the
  # polkit rule, the settings; no process of the station left.
  restos=$(console 120 "ls -d /usr/lib/estacao /usr/share/estacao /usr/share/doc/estacao /lib/systemd/system/estacao* \
    /usr/lib/systemd/system/estacao* /etc/systemd/system/estacao* /etc/systemd/system/*/estacao* \
    /usr/share/polkit-1/rules.d/50-estacao.rules /etc/mysql/mariadb.conf.d/60-estacao.cnf /var/lib/estacao/.env \
    /var/lib/estacao/uploader.env /var/lib/estacao/pedido-rede /var/lib/estacao/templates /var/lib/estacao/static 2>/dev/null;
    pgrep -u estacao -l; dpkg-query -W -f='\${Status}' estacao 2>/dev/null | grep -v '^unknown ok not-installed\$'; true")
  [ -z "$restos" ] && ok "programas, unidades, links, drop-in, regra do polkit e configurações removidos" ||
    falha "ficaram: $(tr '\n' ' ' <<<"$restos")"
  # Kept, as it said: the samples folder, the spool, eth0, the user, the database.
  ficou=$(console 120 "stat -c '%n %U' /var/lib/estacao/amostras /var/lib/estacao/spool /etc/network/interfaces.d/eth0;
    getent passwd estacao | cut -d: -f1; mariadb -uroot -N -B -e 'SELECT COUNT(*) > 0 FROM estacao.leituras_trafego'")
  if [ "$ficou" = "$(printf '%s\n' '/var/lib/estacao/amostras estacao' '/var/lib/estacao/spool estacao' \
    '/etc/network/interfaces.d/eth0 root' estacao 1)" ]; then
    ok "ficaram amostras/, spool/, eth0, o usuário estacao e o banco com as suas linhas"
  else
    falha "não ficou o que a purga disse: $(tr '\n' ' ' <<<"$ficou")"
  fi
  # The statement it printed drops the database and its users.
  console 60 "sed -n 's/^estacao:   //p' /root/purga.log | sh" || falha "o comando impresso pela purga falhou"
  [ "$(console 60 "mariadb -uroot -N -e \"SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'estacao'
    UNION ALL SELECT COUNT(*) FROM mysql.user WHERE user = 'estacao'\" | tr '\n' ' '")" = "0 0 " ] &&
    ok "o comando impresso apagou o banco e o seu usuário" || falha "o banco ou o usuário continuam"
  console 60 "systemctl poweroff" || true
  esperar 300 "a placa se desligou" bash -c "! kill -0 $pid_qemu" && pid_qemu="" || falha "a placa não se desligou no fim"
else
  falha "purga não testada: a placa não estava ligada"
fi

tempos+=("$etapa_nome: $((SECONDS - etapa_inicio)) s")
echo "== tempos"
for t in "${tempos[@]}"; do echo "   $t"; done
echo "   primeira partida (ligar até a primeira passagem): $primeira_partida s; botão reiniciar até contar: $reinicio_contando s"
echo "   atualização $versao_anterior -> $versao: $atualizacao s; do início à contagem: $atualizacao_contando s"
echo "   total: $((SECONDS - inicio_total)) s"
if [ "$falhas" -gt 0 ]; then
  echo "test-placa: $falhas falha(s)"
  exit 1
fi
echo "test-placa: passou"
