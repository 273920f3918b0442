#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would, on a clean Debian 12
# machine: a fresh Debian 12 root made with mmdebstrap (cached by its package
# list, unpacked anew every run), entered with chroot (/proc, /sys and /dev
# bound), where the committed HEAD of this checkout is cloned and
#   1. scripts/test.sh runs whole, exactly as written;
#   2. scripts/run.sh runs for about a minute with one-minute windows, while
#      this script checks from outside that the site answers and that a
#      sample file is written.
# Prints the seconds each took; fails when either fails. Needs root.
#
#   scripts/maquina-nova.sh [--so-testes | --so-demo] [--manter]
#     --so-testes / --so-demo   only the one command
#     --manter                  keep the unpacked root (its path is printed)
#   ESTACAO_CACHE_RAIZ=dir      where the root's tar is cached (default var/maquina-nova)
set -euo pipefail
cd "$(dirname "$0")/.."
raiz=$(pwd)

testes=1
demo=1
manter=0
while [ $# -gt 0 ]; do
  case "$1" in
    --so-testes) demo=0; shift ;;
    --so-demo) testes=0; shift ;;
    --manter) manter=1; shift ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "opção desconhecida: $1" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" = 0 ] || { echo "maquina-nova.sh: precisa de root (chroot, mount)" >&2; exit 1; }

scripts/install-deps.sh mmdebstrap git curl

# The root: what a Debian 12 machine has before anything of ours, plus git to
# clone with. Same list, same tar.
espelhos=(
  "deb http://deb.debian.org/debian bookworm main"
  "deb http://deb.debian.org/debian bookworm-updates main"
  "deb http://deb.debian.org/debian-security bookworm-security main"
)
incluir=git,ca-certificates
variante=apt
cache=${ESTACAO_CACHE_RAIZ:-$raiz/var/maquina-nova}
chave=$(printf '%s\n' bookworm "$variante" "$incluir" "${espelhos[@]}" | sha256sum | cut -c1-16)
tar_raiz=$cache/raiz-$chave.tar
mkdir -p "$cache"
if [ ! -s "$tar_raiz" ]; then
  echo "== raiz Debian 12 nova (mmdebstrap, guardada em $tar_raiz)"
  t0=$SECONDS
  # (mmdebstrap tells the output's format by its name: the partial file ends in .tar too)
  rm -f "$cache/parcial.tar"
  mmdebstrap --quiet --variant="$variante" --include="$incluir" bookworm "$cache/parcial.tar" "${espelhos[@]}"
  mv "$cache/parcial.tar" "$tar_raiz"
  echo "   $((SECONDS - t0)) s"
fi

dir=$(mktemp -d /var/tmp/estacao-maquina-nova.XXXXXX)
chmod 0755 "$dir"
montados=()
limpar() {
  local i
  # Whatever the commands left running inside (a demo past its time).
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2>/dev/null)" = "$dir" ] && kill -9 "${p#/proc/}" 2>/dev/null
  done
  for (( i=${#montados[@]}-1; i>=0; i-- )); do umount -R "${montados[$i]}" 2>/dev/null || umount -l "${montados[$i]}" || true; done
  if [ "$manter" = 1 ]; then echo "raiz mantida em $dir"; else rm -rf --one-file-system "$dir"; fi
}
trap limpar EXIT

echo "== desempacotando a raiz em $dir"
tar -C "$dir" -xf "$tar_raiz"
for m in proc sys dev; do
  mount --rbind "/$m" "$dir/$m"
  mount --make-rslave "$dir/$m"
  montados+=("$dir/$m")
done
cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
# The machine's own local certificate authorities (a network that inspects TLS
# needs them to reach the package registries): part of any machine here.
if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
  cp /usr/local/share/ca-certificates/*.crt "$dir/usr/local/share/ca-certificates/"
  chroot "$dir" update-ca-certificates >/dev/null
fi
mkdir -p "$dir/mnt/origem"
mount --bind "$raiz" "$dir/mnt/origem"
mount -o remount,bind,ro "$dir/mnt/origem"
montados+=("$dir/mnt/origem")

dentro() {  # runs a shell command inside the root, as root, with a plain login's environment
  chroot "$dir" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}

# The committed HEAD, on its branch, or detached when the checkout is (a
# clone of a detached checkout has no branch to follow: it checks out the
# commit itself).
ramo=$(git rev-parse --abbrev-ref HEAD)
commit=$(git rev-parse HEAD)
echo "== clone de ${commit:0:7} ($ramo)"
if [ "$ramo" = HEAD ]; then
  dentro "git config --global --add safe.directory '*' && git clone -q --no-checkout /mnt/origem /root/estacao &&
    git -C /root/estacao fetch -q origin '$commit' && git -C /root/estacao checkout -q --detach '$commit'"
else
  dentro "git config --global --add safe.directory '*' && git clone -q --branch '$ramo' /mnt/origem /root/estacao"
fi

status=0
tempo_testes=-
tempo_demo=-
if [ "$testes" = 1 ]; then
  echo "== scripts/test.sh (saída em $cache/test.log)"
  t0=$SECONDS
  if dentro "cd /root/estacao && scripts/test.sh" >"$cache/test.log" 2>&1; then
    echo "   passou"
  else
    echo "   FALHOU; fim da saída:"
    tail -n 60 "$cache/test.log"
    status=1
  fi
  tempo_testes=$((SECONDS - t0))
fi

if [ "$demo" = 1 ]; then
  porta=$("$raiz/scripts/porta-livre.py" 2>/dev/null || echo 18090)
  duracao=100
  echo "== scripts/run.sh --duracao $duracao --janela 1 --porta $porta (saída em $cache/demo.log)"
  t0=$SECONDS
  dentro "cd /root/estacao && scripts/run.sh --duracao $duracao --janela 1 --porta $porta" >"$cache/demo.log" 2>&1 &
  pid_demo=$!
  site=0
  amostra=0
  while kill -0 "$pid_demo" 2>/dev/null; do
    if [ "$site" = 0 ] && [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$porta/" 2>/dev/null)" = 200 ]; then
      site=1
      echo "   o site respondeu 200 ($((SECONDS - t0)) s)"
    fi
    if [ "$amostra" = 0 ] && [ -n "$(find "$dir/root/estacao/var/estacao/amostras" -type f -name '*.json' 2>/dev/null | head -n 1)" ]; then
      amostra=1
      echo "   amostra escrita: $(find "$dir/root/estacao/var/estacao/amostras" -type f -name '*.json' | head -n 1 | sed "s|^$dir||") ($((SECONDS - t0)) s)"
    fi
    sleep 1
  done
  s=0
  wait "$pid_demo" || s=$?
  tempo_demo=$((SECONDS - t0))
  [ "$s" = 0 ] || { echo "   a demonstração terminou com status $s"; status=1; }
  [ "$site" = 1 ] || { echo "   o site nunca respondeu 200"; status=1; }
  [ "$amostra" = 1 ] || { echo "   nenhuma amostra escrita"; status=1; }
  # Nothing that reads as a failure when nothing failed.
  if grep -n -i -E 'error|erro|falh|broken pipe' "$cache/demo.log"; then
    echo "   a saída da demonstração tem linhas que parecem falhas (acima)"
    status=1
  fi
  if [ "$status" != 0 ]; then
    echo "   fim da saída:"
    tail -n 40 "$cache/demo.log"
  fi
fi

echo "== tempos (s): scripts/test.sh $tempo_testes; scripts/run.sh (com compilação e instalação) $tempo_demo"
exit "$status"
