#!/usr/bin/env python3
"""Whole-station load benchmark.

The simulated base board sends passages at the serial line's ceiling (384
frames per second, every frame a passage) to the real collector, while the
sampler, uploader and web run beside it against a private MariaDB and the
local central stand-in. Every few seconds it records, for each daemon, its
resident memory and CPU share, the collector's lag from frame to row, and the
site's response times. Prints a summary table at the end.

    bench/estacao/medir.py [--segundos 600] [--bin build-run/bin] [--intervalo 5] [--janela 15]
"""
import argparse
import http.cookiejar
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

RAIZ = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TAXA = 384
DAEMONS = ["collector", "sampler", "uploader", "web"]


def sh(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def ler_linha(caminho, marca, limite=30):
    fim = time.time() + limite
    while time.time() < fim:
        try:
            with open(caminho) as f:
                for linha in f:
                    if linha.startswith(marca):
                        return linha[len(marca):].strip()
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise RuntimeError(f"{caminho}: sem linha {marca}")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        campos = f.read().rsplit(")", 1)[1].split()
    return int(campos[11]) + int(campos[12])  # utime + stime


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for linha in f:
            if linha.startswith("VmRSS:"):
                return int(linha.split()[1])
    return 0


def percentil(valores, p):
    if not valores:
        return float("nan")
    v = sorted(valores)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--segundos", type=float, default=600)
    ap.add_argument("--bin", default=os.path.join(RAIZ, "build-run", "bin"))
    ap.add_argument("--intervalo", type=float, default=5)
    ap.add_argument("--janela", type=int, default=15, help="sampling window in minutes (tempo_amostra_minutos)")
    a = ap.parse_args()
    binario = os.path.abspath(a.bin)

    tmp = tempfile.mkdtemp(prefix="estacao-bench-")
    procs = {}
    db_dir = os.path.join(tmp, "db")
    try:
        porta_db = sh(os.path.join(RAIZ, "scripts", "db.sh"), "start", db_dir).strip()
        cli = ["mariadb", "--no-defaults", "--protocol=tcp", "-h127.0.0.1", f"-P{porta_db}", "-uestacao", "-pestacao"]
        subprocess.run(cli + ["-e", "CREATE DATABASE bench"], check=True)
        with open(os.path.join(RAIZ, "sql", "schema.sql")) as f:
            subprocess.run(cli + ["bench"], stdin=f, check=True)
        subprocess.run(cli + ["bench", "-e", f"UPDATE configuracoes_sistema SET tempo_amostra_minutos = {int(a.janela)} WHERE id = 1"],
                       check=True)

        trabalho = os.path.join(tmp, "estacao")
        for d in ["amostras", "gpio/gpio193", "gpio/gpio194", "bin"]:
            os.makedirs(os.path.join(trabalho, d), exist_ok=True)
        os.symlink(os.path.join(RAIZ, "templates"), os.path.join(trabalho, "templates"))
        os.symlink(os.path.join(RAIZ, "static"), os.path.join(trabalho, "static"))
        for c in ["sudo", "shutdown", "reboot"]:
            p = os.path.join(trabalho, "bin", c)
            with open(p, "w") as f:
                f.write(f"#!/bin/sh\necho \"$0 $*\" >> {tmp}/energia.log\n")
            os.chmod(p, 0o755)

        def iniciar(nome, args, env_extra=None, saida=None):
            env = dict(os.environ)
            env.update(env_extra or {})
            out = open(saida or os.path.join(tmp, nome + ".out"), "w")
            err = open(os.path.join(tmp, nome + ".log"), "w")
            procs[nome] = subprocess.Popen([os.path.join(binario, nome)] + args, cwd=trabalho, env=env,
                                           stdout=out, stderr=err, start_new_session=True)

        iniciar("central-local", ["--chave", "bench"])
        url_central = ler_linha(os.path.join(tmp, "central-local.out"), "ESCUTANDO ")
        porta_web = int(sh("python3", "-c", "import socket;s=socket.socket();s.bind(('127.0.0.1',0));print(s.getsockname()[1])"))
        ambiente = {
            "DB_USER": "estacao", "DB_PASS": "estacao", "DB_HOST": "127.0.0.1", "DB_PORT": porta_db, "DB_NAME": "bench",
            "PATH": os.path.join(trabalho, "bin") + ":" + os.environ["PATH"],
            "AMOSTRAS_PATH": os.path.join(trabalho, "amostras"), "SERIAL_DEVICE": os.path.join(trabalho, "ttyS1"),
            "GPIO_ROOT": os.path.join(trabalho, "gpio"), "API_KEY": "bench", "API_URL": url_central + "/api/telemetria",
            "API_PORT": str(porta_web), "ADMIN_PASSWORD": "Bench123",
            "ETH0_INTERFACE_FILE": os.path.join(trabalho, "eth0"),
        }
        duracao = a.segundos
        iniciar("simulador-placa", ["--link", os.path.join(trabalho, "ttyS1"), "--esperar-setup", "--taxa", str(TAXA),
                                    "--sem-perfil", "--regular", "--faixas", "8", "--ruido", "0", "--invalidas", "0",
                                    "--eventos-por-minuto", "0", "--status-segundos", "0", "--duracao", str(duracao),
                                    "--permanecer", "-1"])
        ler_linha(os.path.join(tmp, "simulador-placa.out"), "DISPOSITIVO ")
        iniciar("web", [], ambiente)
        # Keep the uploader on the stand-in: the site seeds networks with another address.
        for _ in range(100):
            r = subprocess.run(cli + ["-N", "bench", "-e", "SELECT COUNT(*) FROM networks"], capture_output=True, text=True)
            if r.returncode == 0 and r.stdout.strip() not in ("", "0"):
                break
            time.sleep(0.1)
        subprocess.run(cli + ["bench", "-e", f"UPDATE networks SET cdn_central = '{url_central}/api/telemetria' ORDER BY id LIMIT 1"],
                       check=True)
        iniciar("collector", [], ambiente)
        iniciar("sampler", [], ambiente)
        iniciar("uploader", [], ambiente)

        # A session on the site, for the protected pages.
        jar = http.cookiejar.CookieJar()
        abrir = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))
        base = f"http://127.0.0.1:{porta_web}"
        for _ in range(100):
            try:
                abrir.open(base + "/login", data=b"username=admin&password=Bench123", timeout=5).read()
                break
            except Exception:
                time.sleep(0.1)
        rotas = ["/", "/dashboard", "/api/metrics/device", "/api/metrics/passagem", "/api/metrics/amostra",
                 "/api/amostras/busca", "/static/css/estacao.css"]
        tempos = {r: [] for r in rotas}
        erros = {r: 0 for r in rotas}

        tick = os.sysconf("SC_CLK_TCK")
        anterior = {n: (cpu_ticks(procs[n].pid), time.time()) for n in DAEMONS}
        cpu = {n: [] for n in DAEMONS}
        rss = {n: [] for n in DAEMONS}
        amostras_linhas = []  # (instant, rows)
        inicio = time.time()
        while time.time() - inicio < duracao:
            time.sleep(a.intervalo)
            agora = time.time()
            for n in DAEMONS:
                if procs[n].poll() is not None:
                    raise RuntimeError(f"{n} terminou; veja {tmp}/{n}.log")
                t, w = cpu_ticks(procs[n].pid), time.time()
                t0, w0 = anterior[n]
                cpu[n].append(100.0 * (t - t0) / tick / (w - w0))
                anterior[n] = (t, w)
                rss[n].append(rss_kib(procs[n].pid))
            antes = time.time()
            r = subprocess.run(cli + ["-N", "bench", "-e", "SELECT COUNT(*) FROM leituras_trafego"], capture_output=True, text=True)
            if r.returncode == 0:
                amostras_linhas.append(((antes + time.time()) / 2, int(r.stdout.strip())))
            for rota in rotas:
                t = time.time()
                try:
                    abrir.open(base + rota, timeout=10).read()
                    tempos[rota].append((time.time() - t) * 1000.0)
                except Exception:
                    erros[rota] += 1

        procs["simulador-placa"].send_signal(signal.SIGTERM)
        procs["simulador-placa"].wait(timeout=30)
        resumo = json.loads(ler_linha(os.path.join(tmp, "simulador-placa.out"), "RESUMO "))
        t0 = resumo["inicio_unix"]
        atrasos = [max(0.0, (t - (t0 + n / TAXA))) * 1000.0 for t, n in amostras_linhas if n > 0]
        time.sleep(3)
        linhas = int(sh(*cli, "-N", "bench", "-e", "SELECT COUNT(*) FROM leituras_trafego").strip())
        janelas = sh(*cli, "-N", "bench", "-e",
                     "SELECT COUNT(*), COALESCE(SUM(enviado_servidor), 0) FROM amostras_geradas WHERE nome_arquivo <> 'vazio'").split()
        consolidadas = int(sh(*cli, "-N", "bench", "-e", "SELECT COUNT(*) FROM leituras_trafego WHERE consolidado = 1").strip())

        print(f"duração: {duracao:.0f} s; quadros enviados: {resumo['quadros']} "
              f"({resumo['quadros'] / max(resumo['segundos'], 1e-9):.1f}/s); linhas gravadas: {linhas}")
        print(f"janela de {a.janela} min: {janelas[0]} amostras geradas ({janelas[1]} entregues à central), "
              f"{consolidadas} passagens consolidadas")
        print(f"{'programa':<12}{'RSS méd (MiB)':>15}{'RSS máx (MiB)':>15}{'CPU méd (%)':>13}{'CPU máx (%)':>13}")
        for n in DAEMONS:
            print(f"{n:<12}{statistics.mean(rss[n]) / 1024:>15.1f}{max(rss[n]) / 1024:>15.1f}"
                  f"{statistics.mean(cpu[n]):>13.1f}{max(cpu[n]):>13.1f}")
        if atrasos:
            print(f"atraso quadro→linha (coletor): mediana {statistics.median(atrasos):.0f} ms, "
                  f"p95 {percentil(atrasos, 95):.0f} ms, máx {max(atrasos):.0f} ms ({len(atrasos)} medidas)")
        print(f"{'rota do site':<26}{'mediana (ms)':>13}{'p95 (ms)':>10}{'máx (ms)':>10}{'erros':>7}")
        for rota in rotas:
            v = tempos[rota]
            if v:
                print(f"{rota:<26}{statistics.median(v):>13.1f}{percentil(v, 95):>10.1f}{max(v):>10.1f}{erros[rota]:>7}")
            else:
                print(f"{rota:<26}{'-':>13}{'-':>10}{'-':>10}{erros[rota]:>7}")
    finally:
        for p in procs.values():
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        subprocess.run([os.path.join(RAIZ, "scripts", "db.sh"), "stop", db_dir], capture_output=True)
        if os.environ.get("MANTER_BENCH"):
            print("arquivos em", tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
