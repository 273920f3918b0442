#!/usr/bin/env python3
"""Export storms against the site on loopback, for a bounded time.

Loops: each starts an export, reads its head and hangs up, again and again
(a user clicking "export" over and over). Slow readers: each starts an
export and then reads one small piece a second, keeping it open; when the
server ends one, it starts another. Source addresses rotate over ORIGENS
(all loopback).

    exportador.py PORTA TOKEN ALVO --lacos 16 --lentos 250 --origens 127.0.0.2 --duracao 20

Prints replies by status and how many exports were started.
"""
import argparse
import collections
import socket
import threading
import time


def pedido(alvo, token):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: iot_session=%s\r\nConnection: close\r\n\r\n"
            % (alvo, token)).encode()


def main():
    a = argparse.ArgumentParser()
    a.add_argument("porta", type=int)
    a.add_argument("token")
    a.add_argument("alvo")
    a.add_argument("--lacos", type=int, default=16)
    a.add_argument("--lentos", type=int, default=250)
    a.add_argument("--origens", default="127.0.0.2")
    a.add_argument("--duracao", type=float, default=20.0)
    o = a.parse_args()
    origens = o.origens.split(",")
    if any(not x.startswith("127.") for x in origens):
        raise SystemExit("loopback sources only")
    proxima = [0]
    fim = time.monotonic() + o.duracao
    trava = threading.Lock()
    respostas = collections.Counter()

    def contar(rotulo):
        with trava:
            respostas[rotulo] += 1

    def abrir():
        with trava:
            origem = origens[proxima[0] % len(origens)]
            proxima[0] += 1
        s = socket.create_connection(("127.0.0.1", o.porta), timeout=10, source_address=(origem, 0))
        s.sendall(pedido(o.alvo, o.token))
        return s

    def laco():
        while time.monotonic() < fim:
            try:
                s = abrir()
                cabeca = b""
                while b"\r\n\r\n" not in cabeca:
                    d = s.recv(4096)
                    if not d:
                        break
                    cabeca += d
                contar("laço " + (cabeca[9:12].decode(errors="replace") if cabeca else "sem resposta"))
                s.close()
            except OSError:
                contar("laço erro")
                time.sleep(0.05)

    def lento():
        while time.monotonic() < fim:
            try:
                s = abrir()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                d = s.recv(64)
                contar("lento " + (d[9:12].decode(errors="replace") if d else "sem resposta"))
                while d and time.monotonic() < fim:
                    time.sleep(1)
                    d = s.recv(64)
                s.close()
            except OSError:
                contar("lento erro")
                time.sleep(0.5)

    fios = [threading.Thread(target=laco) for _ in range(o.lacos)]
    fios += [threading.Thread(target=lento) for _ in range(o.lentos)]
    for f in fios:
        f.start()
    for f in fios:
        f.join()
    print("replies:", dict(sorted(respostas.items())))


if __name__ == "__main__":
    main()
