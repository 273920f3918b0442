#!/usr/bin/env python3
"""Hostile clients against the site on loopback, for a bounded time.

Slow clients: each opens a connection, sends a request line and then one
header line every INTERVALO seconds, never ending the head; when the server
closes one, it opens another. Header flood: each connection sends headers of
8 KB as fast as the server reads them, until the server answers or closes,
then starts again. Source addresses rotate over ORIGENS (all loopback).

    atacante.py PORTA --lentos 500 --inundacao 4 --origens 127.0.0.1 --duracao 20

Prints what happened: connections opened, refused (closed before any reply),
closed later, replies by status, bytes the flood got written.
"""
import argparse
import collections
import errno
import selectors
import socket
import time


def main():
    a = argparse.ArgumentParser()
    a.add_argument("porta", type=int)
    a.add_argument("--lentos", type=int, default=500)
    a.add_argument("--inundacao", type=int, default=4)
    a.add_argument("--origens", default="127.0.0.1")
    a.add_argument("--intervalo", type=float, default=2.0)
    a.add_argument("--duracao", type=float, default=20.0)
    o = a.parse_args()
    origens = o.origens.split(",")
    if any(not x.startswith("127.") for x in origens):
        raise SystemExit("loopback sources only")
    sel = selectors.DefaultSelector()
    conta = collections.Counter()
    respostas = collections.Counter()
    proxima_origem = [0]
    linha_grande = b"X-Inundacao: " + b"a" * 8192 + b"\r\n"

    def abrir(tipo):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        origem = origens[proxima_origem[0] % len(origens)]
        proxima_origem[0] += 1
        s.bind((origem, 0))
        try:
            s.connect(("127.0.0.1", o.porta))
        except BlockingIOError:
            pass
        except OSError:
            conta["falha ao conectar"] += 1
            s.close()
            return
        conta[tipo + " abertas"] += 1
        estado = {"tipo": tipo, "sock": s, "enviado": 0, "recebido": b"", "proxima": 0.0, "linhas": 0}
        sel.register(s, selectors.EVENT_READ | selectors.EVENT_WRITE, estado)

    def fechar(estado, motivo):
        sel.unregister(estado["sock"])
        estado["sock"].close()
        conta[estado["tipo"] + " " + motivo] += 1

    for _ in range(o.lentos):
        abrir("lenta")
    for _ in range(o.inundacao):
        abrir("inundacao")

    fim = time.monotonic() + o.duracao
    while time.monotonic() < fim:
        agora = time.monotonic()
        for chave, ev in sel.select(timeout=0.05):
            e = chave.data
            s = e["sock"]
            if ev & selectors.EVENT_READ:
                try:
                    d = s.recv(65536)
                except OSError:
                    d = b""
                if d:
                    if not e["recebido"]:
                        respostas[e["tipo"] + " " + d[9:12].decode(errors="replace")] += 1
                    e["recebido"] += d[:16]
                    continue
                fechar(e, "recusadas" if not e["recebido"] and e["enviado"] == 0 else "fechadas")
                if time.monotonic() < fim:
                    abrir(e["tipo"])
                continue
            if ev & selectors.EVENT_WRITE:
                try:
                    if e["tipo"] == "inundacao":
                        if e["enviado"] == 0:
                            n = s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                        else:
                            n = s.send(linha_grande)
                        e["enviado"] += n
                        conta["bytes da inundacao"] += n
                    elif agora >= e["proxima"]:
                        if e["enviado"] == 0:
                            n = s.send(b"GET /dashboard HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                        else:
                            n = s.send(b"X-Lento-%d: x\r\n" % e["linhas"])
                            e["linhas"] += 1
                        e["enviado"] += n
                        e["proxima"] = agora + o.intervalo
                        # Only reads matter until the next line is due.
                        sel.modify(s, selectors.EVENT_READ, e)
                except OSError as x:
                    if x.errno not in (errno.EAGAIN, errno.EWOULDBLOCK):
                        fechar(e, "recusadas" if e["enviado"] == 0 else "fechadas")
                        if time.monotonic() < fim:
                            abrir(e["tipo"])
        # Slow clients wake up to write their next line.
        for chave in list(sel.get_map().values()):
            e = chave.data
            if e["tipo"] == "lenta" and chave.events == selectors.EVENT_READ and agora >= e["proxima"]:
                sel.modify(e["sock"], selectors.EVENT_READ | selectors.EVENT_WRITE, e)
    abertas = collections.Counter(ch.data["tipo"] for ch in sel.get_map().values())
    print("still open at the end:", dict(abertas))
    print("events:", dict(conta))
    print("replies:", dict(respostas))


if __name__ == "__main__":
    main()
