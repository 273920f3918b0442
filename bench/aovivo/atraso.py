#!/usr/bin/env python3
"""Frame-to-screen delay of the live page: matches every line the page drew
(medir.mjs) to the frame the simulated board sent (its --quadros file: Unix
time and the frame's bytes) by message number and lane, and prints the delay's
percentiles; the same for the passages the other viewers' streams received
(frame to arrival).

    atraso.py QUADROS_FILE MEDIDAS.json [STREAM.json ...]
"""
import bisect
import json
import sys


def main():
    quadros, medidas, fluxos = sys.argv[1], sys.argv[2], sys.argv[3:]
    enviados = {}  # (message, lane) -> sorted send times, ms
    for linha in open(quadros):
        partes = linha.split()
        if len(partes) != 2 or len(partes[1]) != 20 or not partes[1].startswith("3F"):
            continue
        b = bytes.fromhex(partes[1])
        chave = (b[1] * 256 + b[2], b[3])
        enviados.setdefault(chave, []).append(float(partes[0]) * 1000.0)
    for v in enviados.values():
        v.sort()
    m = json.load(open(medidas))
    segundos = (m["fim"] - m["inicio"]) / 1000.0

    def medir(nome, grupos):
        atrasos, sem_par, por_espectador = [], 0, []
        for linhas in grupos:
            por_espectador.append(len(linhas))
            for mensagem, faixa, tela in linhas:
                tempos = enviados.get((mensagem, faixa))
                # The newest frame of that number sent before the line appeared.
                i = bisect.bisect_right(tempos, tela) - 1 if tempos else -1
                if i < 0:
                    sem_par += 1
                    continue
                atrasos.append(tela - tempos[i])
        if not grupos:
            return
        atrasos.sort()
        if not atrasos:
            print(f"{nome}: no line matched a frame")
            return

        def p(q):
            return atrasos[min(len(atrasos) - 1, int(q * len(atrasos)))]

        print(f"{nome}: {len(grupos)} viewer(s), passages per viewer {por_espectador} in {segundos:.0f} s, unmatched {sem_par}")
        print(f"  delay ms: p50 {p(0.50):.0f}  p95 {p(0.95):.0f}  p99 {p(0.99):.0f}  max {atrasos[-1]:.0f}  (n={len(atrasos)})")

    medir("frame to line on the page (Chromium)", m["linhas"])
    medir("frame to arrival on the other viewers' streams", [json.load(open(f))["fluxos"][0] for f in fluxos])
    return 0


if __name__ == "__main__":
    sys.exit(main())
