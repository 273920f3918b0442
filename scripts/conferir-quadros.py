#!/usr/bin/env python3
"""Compares what the simulated base board sent with what the station stored.

    conferir-quadros.py QUADROS LEITURAS EVENTOS [--ate T] [--folga S] [--janela A B]...

QUADROS: the simulator's frame list (simulador-placa --quadros: Unix time and
the 10 bytes in hex per line). LEITURAS: the station's passages, one
"id_mensagem faixa tempo_velocidade_ms eixos tempo_ocupacao_ms" per line;
EVENTOS: its board events, "id_mensagem codigo" per line (tab or blank
separated, as `mariadb -N` prints them).

Judges the frames sent up to T (Unix time; default: all) minus S seconds
(default 0) of margin for frames still on their way:
  - every stored passage and board event is a frame that was sent, stored
    once (a second copy is a duplicate, a row no frame explains is foreign);
  - every valid passage and event sent is stored, except those sent inside one
    of the windows A..B (Unix times) given with --janela: the board was
    restarting or losing power then, and the README says what may be lost.
Prints the counts and each window's losses; exits 1 when anything is
duplicated or foreign, or lost outside the windows.
"""
import collections
import sys


def valida(faixa: int, tempo: int, ocupacao: int) -> bool:
    # The collectors' rule (protocolo/validade): lanes 1-8, both times non-zero.
    return 1 <= faixa <= 8 and tempo > 0 and ocupacao > 0


def main() -> int:
    args = sys.argv[1:]
    if len(args) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    quadros_arq, leituras_arq, eventos_arq = args[:3]
    ate = float("inf")
    folga = 0.0
    janelas = []
    i = 3
    while i < len(args):
        if args[i] == "--ate":
            ate = float(args[i + 1])
            i += 2
        elif args[i] == "--folga":
            folga = float(args[i + 1])
            i += 2
        elif args[i] == "--janela":
            janelas.append((float(args[i + 1]), float(args[i + 2])))
            i += 3
        else:
            print(f"opção desconhecida: {args[i]}", file=sys.stderr)
            return 2

    enviados_p = collections.Counter()
    enviados_e = collections.Counter()
    quando = {}
    julgados_p = collections.Counter()
    julgados_e = collections.Counter()
    with open(quadros_arq) as f:
        for linha in f:
            partes = linha.split()
            if len(partes) != 2 or len(partes[1]) != 20:
                continue
            t = float(partes[0])
            b = bytes.fromhex(partes[1])
            msg = b[1] << 8 | b[2]
            if b[0] == ord("?"):
                chave = (msg, b[3], b[4] << 8 | b[5], b[6], b[7] << 8 | b[8])
                if not valida(chave[1], chave[2], chave[4]):
                    continue
                enviados_p[chave] += 1
                quando[("p",) + chave] = t
                if t <= ate - folga:
                    julgados_p[chave] += 1
            elif b[0] == ord("!"):
                chave = (msg, b[3])
                enviados_e[chave] += 1
                quando[("e",) + chave] = t
                if t <= ate - folga:
                    julgados_e[chave] += 1

    def ler(arq: str, campos: int) -> collections.Counter:
        c = collections.Counter()
        with open(arq) as f:
            for linha in f:
                partes = linha.split()
                if len(partes) == campos:
                    c[tuple(int(x) for x in partes)] += 1
        return c

    gravadas_p = ler(leituras_arq, 5)
    gravados_e = ler(eventos_arq, 2)

    falhas = 0
    for nome, gravados, enviados, julgados, tipo in (
        ("passagens", gravadas_p, enviados_p, julgados_p, "p"),
        ("eventos", gravados_e, enviados_e, julgados_e, "e"),
    ):
        duplicados = sum(n - max(enviados[k], 1) for k, n in gravados.items() if n > max(enviados[k], 1) and enviados[k])
        estranhos = sum(n for k, n in gravados.items() if not enviados[k])
        perdidos = [k for k, n in julgados.items() if gravados[k] < n]
        por_janela = collections.Counter()
        fora = []
        for k in perdidos:
            t = quando[(tipo,) + k]
            dentro = [j for j in janelas if j[0] <= t <= j[1]]
            if dentro:
                por_janela[dentro[0]] += 1
            else:
                fora.append((t, k))
        print(
            f"{nome}: enviadas {sum(enviados.values())}, julgadas {sum(julgados.values())}, "
            f"gravadas {sum(gravados.values())}, duplicadas {duplicados}, estranhas {estranhos}, "
            f"perdidas {len(perdidos)} (fora das janelas: {len(fora)})"
        )
        for j in janelas:
            print(f"  janela {j[0]:.1f}..{j[1]:.1f} ({j[1] - j[0]:.0f} s): {por_janela[j]} {nome} perdidas")
        for t, k in sorted(fora)[:10]:
            print(f"  perdida fora das janelas: enviada em {t:.3f}: {k}")
        for k in [k for k, n in gravados.items() if not enviados[k]][:10]:
            print(f"  estranha (nenhum quadro enviado): {k}")
        if duplicados or estranhos or fora:
            falhas += 1
    return 1 if falhas else 0


if __name__ == "__main__":
    sys.exit(main())
