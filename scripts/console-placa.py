#!/usr/bin/env python3
"""Runs one shell command on the emulated board through its serial console.

    console-placa.py SOCKET [--prazo S] COMMAND...

SOCKET is the Unix socket qemu binds the board's console (ttyAMA0) to; the
board logs root in on that console by itself. Waits up to S seconds (default
120) for a shell prompt and for the command's end, prints what the command
printed (carriage returns dropped) and exits with its status; 124 when the
board did not answer in time, 125 when the socket cannot be reached.
"""
import os
import re
import socket
import sys
import time


def main() -> int:
    args = sys.argv[1:]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    caminho = args.pop(0)
    prazo = 120.0
    if args and args[0] == "--prazo":
        prazo = float(args[1])
        args = args[2:]
    comando = " ".join(args)
    limite = time.monotonic() + prazo

    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.connect(caminho)
    except OSError as e:
        print(f"console {caminho}: {e}", file=sys.stderr)
        return 125
    s.settimeout(0.5)
    recebido = b""

    def ler() -> None:
        nonlocal recebido
        try:
            dados = s.recv(65536)
            if dados:
                recebido += dados
        except socket.timeout:
            pass

    # A prompt first: the shell may still be starting (after a boot).
    proximo_enter = 0.0
    while not re.search(rb"# $", recebido.rstrip(b"\r\n ") + b" "):
        if time.monotonic() > limite:
            return 124
        if time.monotonic() >= proximo_enter:
            recebido = b""
            s.sendall(b"\r")
            proximo_enter = time.monotonic() + 3
        ler()

    # Markers split in the typed line, whole only in the output, so the
    # shell's echo of the command never matches them.
    n = f"{os.getpid()}{int(time.time() * 1000) % 100000}"
    inicio = f"==INI{n}==".encode()
    fim = re.compile(rf"==FIM{n}== (\d+)".encode())
    recebido = b""
    # One line: the shell prints its next prompt only after the end marker.
    linha = f"stty -echo cols 1000 2>/dev/null; echo ==INI\"\"{n}==; {{ {comando}\n}}; echo ==FIM\"\"{n}== $?\r"
    s.sendall(linha.encode())
    while True:
        m = fim.search(recebido)
        if m and inicio in recebido[: m.start()]:
            break
        if time.monotonic() > limite:
            return 124
        ler()
    a = recebido.index(inicio, 0, m.start()) + len(inicio)
    saida = recebido[a : m.start()].replace(b"\r", b"").lstrip(b"\n")
    sys.stdout.buffer.write(saida)
    return int(m.group(1))


if __name__ == "__main__":
    sys.exit(main())
