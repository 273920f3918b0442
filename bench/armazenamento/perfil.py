#!/usr/bin/env python3
"""Vehicles per minute of one day at a busy eight-lane site, shaped by the
simulator's daily volume curve (tools/trafego.cpp, fatorHorario), as SQL rows
for the benchmark's `perfil` table. Argument: vehicles a day (default 190000)."""
import math
import sys


def sino(x, centro, largura):
    d = (x - centro) / largura
    return math.exp(-0.5 * d * d)


def fator_horario(hora):
    dia = 1.0 / (1.0 + math.exp(-(hora - 6.0) * 2.0)) * 1.0 / (1.0 + math.exp((hora - 21.5) * 1.5))
    f = 0.05 + 0.45 * dia + 0.5 * sino(hora, 7.5, 1.0) + 0.45 * sino(hora, 18.0, 1.3)
    return min(max(f, 0.01), 1.0)


por_dia = int(sys.argv[1]) if len(sys.argv) > 1 else 190000
pesos = [fator_horario((m + 0.5) / 60.0) for m in range(1440)]
soma = sum(pesos)
linhas = [f"({m}, {max(1, round(por_dia * p / soma))})" for m, p in enumerate(pesos)]
print("INSERT INTO perfil (minuto, quantidade) VALUES " + ",\n".join(linhas) + ";")
